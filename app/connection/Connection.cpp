#include "Connection.h"

#include "BlockSerial.h"
#include "ConnectProblem.h"
#include "ErrorText.h"
#include "LineTiming.h"
#include "SerialFault.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace {
// While the output drains or a break waits, the kernel's queue is looked at
// this often: nothing wakes on its emptying.
constexpr std::chrono::milliseconds QueueLook{5};
} // namespace

const char* ConnectButtonCaption(TConnection::TState state) {
    switch (state) {
    case TConnection::TState::Connecting:
    case TConnection::TState::Connected:
    case TConnection::TState::WaitingForAdapter:
        return "Disconnect";
    case TConnection::TState::Disconnected:
    case TConnection::TState::Disconnecting:
        break;
    }
    return "Connect";
}

TConnectionState StatusStateOf(TConnection::TState state) {
    switch (state) {
    case TConnection::TState::Connected:
        return stConnected;
    case TConnection::TState::Disconnecting:
        return stDisconnecting;
    case TConnection::TState::Disconnected:
    case TConnection::TState::Connecting:
    case TConnection::TState::WaitingForAdapter:
        break;
    }
    return stDisconnected;
}

TConnection::TConnection(TConsoleLines& lines, TPortLinkFactory makeLink, TDeviceTree& tree,
                         TNow now, TReceiveSession::WallNow wallNow, QObject* parent)
    : QObject(parent), Lines(lines), MakeLink(std::move(makeLink)), Tree(tree), Now(std::move(now)),
      WallNow(std::move(wallNow)), Wake(new QTimer(this)), RestTimer(new QTimer(this)) {
    Wake->setSingleShot(true);
    connect(Wake, &QTimer::timeout, this, [this] { Service(); });
    RestTimer->setSingleShot(true);
    connect(RestTimer, &QTimer::timeout, this, [this] { EndRest(); });
}

TConnection::~TConnection() {
    ReadWatch.reset();
    WriteWatch.reset();
    if (Link_)
        Link_->Close();
}

void TConnection::MoveTo(TState next) {
    if (next == Current)
        return;
    Current = next;
    Watch();
    ArmTimer();
    emit StateChanged(next);
}

void TConnection::Say(const std::string& reason) {
    LastReason = reason;
    emit ReasonChanged(reason);
}

void TConnection::SetDiversion(const TReceiveSession::TDiversion* diversion) {
    Diversion = diversion;
    if (Receiving)
        Receiving->SetDiversion(diversion);
}

void TConnection::SetTaps(const TReceiveTaps* taps) {
    Taps = taps;
    if (Receiving)
        Receiving->SetTaps(taps);
}

bool TConnection::MovePendingTo(TConsoleLines& lines) {
    if (Pending_.empty())
        return false;
    lines.Append(Pending_, Marks);
    Pending_.clear();
    Marks.clear();
    return true;
}

void TConnection::DropPending() {
    Pending_.clear();
    Marks.clear();
}

// --- Connecting -------------------------------------------------------------

namespace {
// Device nodes are absolute paths; anything else is a remote port's URL.
bool IsDevicePath(const std::string& address) {
    return !address.empty() && address.front() == '/';
}
} // namespace

void TConnection::Connect(const std::string& address, const TLineSettings& line) {
    if (Current != TState::Disconnected)
        return;
    Address_ = address;
    Chosen_ = line;
    Speed_ = line.Speed;
    Resumed_ = false;
    DropPending();
    Lines.Clear();
    // Known now: once unplugged, its links are gone.
    Lost = Tree.Identify(address);
    Enumeration = Tree.Enumeration(address);
    MoveTo(TState::Connecting);
    int32_t code = 0;
    std::string text;
    const TOpenResult opened = OpenLink(address, code, text);
    if (opened == TOpenResult::Failed)
        FailAttempt(code, text);
    else if (opened == TOpenResult::Open)
        StartSettle();
    else
        ArmTimer();
}

// Open: open and configured. InProgress: a network kind on its way, finished
// by OpenStep. Failed: the link is gone, `code` and `text` say why.
TOpenResult TConnection::OpenLink(const std::string& address, int32_t& code, std::string& text) {
    Link_ = MakeLink(address);
    const TOpenResult opened = Link_->Open(address);
    if (opened == TOpenResult::InProgress) {
        Opening = true;
        OpenUntil = Now() + OpenBound;
        Watch();
        return opened;
    }
    if (opened == TOpenResult::Open && ConfigureOpened())
        return TOpenResult::Open;
    DropLink(code, text);
    return TOpenResult::Failed;
}

bool TConnection::ConfigureOpened() {
    // At once: the open resets many boards, and their first words must meet
    // a raw line at the right speed, not a canonical one.
    const auto running = Link_->Configure(Chosen_);
    // A raw network port has no line to set: it carries bytes at the
    // server's speed.
    if (!running && Link_->LastError() == EOPNOTSUPP) {
        OpenNote.clear();
        return true;
    }
    if (!running)
        return false;
    Speed_ = running->Speed;
    OpenNote = *running == Chosen_ ? std::string() : SettingsRefusedReason(Chosen_, *running);
    emit LineRunning(*running);
    return true;
}

// Takes the link's reason and lets the link go.
void TConnection::DropLink(int32_t& code, std::string& text) {
    code = Link_ ? Link_->LastError() : 0;
    text = Link_ ? Link_->LastErrorText() : std::string();
    if (code == 0) {
        code = SerialCode::Timeout;
        text = SerialErrorText(code);
    }
    CloseLink();
}

// A network kind finishing its open: the descriptor was ready or the
// clock came round.
void TConnection::OpenStep() {
    if (!Opening || !Link_)
        return;
    const TOpenResult opened = Link_->FinishOpen();
    if (opened == TOpenResult::InProgress && Now() < OpenUntil) {
        Watch();
        ArmTimer();
        return;
    }
    Opening = false;
    if (opened == TOpenResult::Open && ConfigureOpened()) {
        StartSettle();
        return;
    }
    int32_t code = ETIMEDOUT;
    std::string text = SerialErrorText(ETIMEDOUT);
    if (opened == TOpenResult::InProgress)
        CloseLink();
    else
        DropLink(code, text);
    FailAttempt(code, text);
}

void TConnection::StartSettle() {
    Receiving = std::make_unique<TReceiveSession>(Pending_, Marks, Lines, &Log_, Now, WallNow);
    Receiving->SetTaps(Taps);
    Receiving->SetDiversion(Diversion);
    SettleEnd = Now() + Settle;
    Watch();
    ArmTimer();
}

// The open, the settings or the settle failed: a first connect ends, a
// reconnect goes on waiting.
void TConnection::FailAttempt(int32_t code, const std::string& text) {
    const std::string path = Address_;
    CloseLink();
    if (Resumed_ && Reconnect) {
        MoveTo(TState::WaitingForAdapter);
        Say(ConnectFailureReason(code, text, path) + " - retrying");
        ScheduleRetry();
        return;
    }
    MoveTo(TState::Disconnected);
    Say(ConnectFailureReason(code, text, path));
}

// --- Reading ----------------------------------------------------------------

void TConnection::ReadStep() {
    if (!Link_ || !Receiving ||
        (Current != TState::Connecting && Current != TState::Connected &&
         Current != TState::Disconnecting))
        return;
    // Coming here, the event loop has just served the window.
    Receiving->EventsServed();
    const bool prompt = ReadTimesShown || (Taps && Taps->WantPrompt());
    Receiving->SetRest(TReceiveSession::RestForSpeed(
        Speed_, prompt ? TReceiveSession::EventSlice : TReceiveSession::LongestRest));
    for (;;) {
        const std::string_view chunk = Link_->ReadChunk();
        const int32_t error = chunk.empty() ? Link_->LastError() : 0;
        const TReceiveSession::TStep step = Receiving->AfterRead(chunk, error);
        switch (step.Action) {
        case TReceiveSession::TAction::Rest:
            FollowLineChange();
            Rest(step.Wait);
            return;
        case TReceiveSession::TAction::ReadAgain:
            // A device that never pauses must not freeze the window.
            if (Receiving->EventsDue()) {
                FollowLineChange();
                return;
            }
            continue;
        case TReceiveSession::TAction::WaitForDevice:
            Link_->WaitReadable(static_cast<int32_t>(step.Wait.count()));
            continue;
        case TReceiveSession::TAction::WaitForEvents:
            FollowLineChange();
            return;
        case TReceiveSession::TAction::DeviceGone:
            if (Current == TState::Connecting)
                FailAttempt(error, Link_->LastErrorText());
            else
                DeviceLost();
            return;
        }
    }
}

// Input is not watched for a while: the packets that come meanwhile are
// read in one go when the rest ends.
void TConnection::Rest(std::chrono::milliseconds wait) {
    Resting = true;
    if (ReadWatch && ReadWatch->isEnabled())
        ReadWatch->setEnabled(false);
    RestTimer->start(static_cast<int>(wait.count()));
}

void TConnection::EndRest() {
    Resting = false;
    ReadStep();
    // Caught up: input wakes the loop again.
    if (!Resting && ReadWatch && !ReadWatch->isEnabled())
        ReadWatch->setEnabled(true);
}

// A port server answers line settings with the input: what it says is in
// force is what the line runs at, and what the user keeps.
void TConnection::FollowLineChange() {
    if (!Link_ || !Link_->TakeLineChange())
        return;
    const std::optional<TLineSettings> running = Link_->ReadLine();
    if (!running)
        return;
    Speed_ = running->Speed;
    Chosen_ = *running;
    emit LineRunning(*running);
}

void TConnection::DeviceLost() {
    CloseLink();
    if (Reconnect && Current == TState::Connected) {
        LostEnumeration = Enumeration;
        RetryDelay = FirstRetry;
        MoveTo(TState::WaitingForAdapter);
        Say(WaitingForDeviceReason);
        TryAdapter();
        return;
    }
    MoveTo(TState::Disconnected);
    Say(DeviceDisconnectedReason);
}

// --- Waiting for the adapter ------------------------------------------------

void TConnection::SetReconnect(bool on) {
    Reconnect = on;
    if (!on && Current == TState::WaitingForAdapter) {
        MoveTo(TState::Disconnected);
        Say(DeviceDisconnectedReason);
    }
}

// The same adapter counts as back when it is present with a new plug-in:
// its old node may linger a moment after the unplug, and a device that hung
// up without going away would hang up again at once.
void TConnection::TryAdapter() {
    RetryAt.reset();
    if (Current != TState::WaitingForAdapter)
        return;
    std::optional<std::string> path = Address_;
    std::string enumeration;
    // A remote port has no node that comes back: it is back when it opens.
    if (IsDevicePath(Address_)) {
        path = FindAdapter(Lost, Tree.Present());
        enumeration = path ? Tree.Enumeration(*path) : std::string();
        if (!path || enumeration.empty() || enumeration == LostEnumeration) {
            if (!path && LastReason != WaitingForDeviceReason)
                Say(WaitingForDeviceReason);
            ScheduleRetry();
            return;
        }
    }
    Address_ = *path;
    Resumed_ = true;
    int32_t code = 0;
    std::string text;
    const TOpenResult opened = OpenLink(*path, code, text);
    if (opened == TOpenResult::Failed) {
        const std::string reason = ConnectFailureReason(code, text, *path) + " - retrying";
        if (reason != LastReason)
            Say(reason);
        ScheduleRetry();
        return;
    }
    Enumeration = enumeration;
    MoveTo(TState::Connecting);
    if (opened == TOpenResult::Open)
        StartSettle();
}

void TConnection::ScheduleRetry() {
    RetryAt = Now() + RetryDelay;
    RetryDelay = std::min(RetryDelay * 2, LongestRetry);
    ArmTimer();
}

void TConnection::DevicesChanged() {
    const auto now = Now();
    if (!DevicesDueAt)
        FirstChange = now;
    DevicesDueAt = std::min(now + DevicesQuiet, FirstChange + DevicesLatest);
    ArmTimer();
}

// --- Line settings ----------------------------------------------------------

std::optional<TLineSettings> TConnection::ApplyLineSettings(const TLineSettings& wanted) {
    if (!Link_ || Current == TState::Disconnecting) {
        Chosen_ = wanted;
        return std::nullopt;
    }
    const std::optional<TLineSettings> before = Link_->ReadLine();
    const auto running = Link_->Configure(wanted);
    if (!running) {
        const int32_t code = Link_->LastError();
        const std::string text = Link_->LastErrorText();
        Link_->Configure(before.value_or(Chosen_));
        Say(SpeedRefusedReason(wanted.Speed, code, text));
        return std::nullopt;
    }
    // What the line runs at is what a reconnect asks for again: the list
    // and the status line show it too.
    Chosen_ = *running == wanted ? wanted : *running;
    Speed_ = running->Speed;
    Say(*running == wanted ? std::string() : SettingsRefusedReason(wanted, *running));
    emit LineRunning(*running);
    return running;
}

// --- Sending ----------------------------------------------------------------

std::chrono::milliseconds TConnection::SendBoundFor(size_t bytes) const {
    return std::chrono::milliseconds(SendBound(bytes, Speed_));
}

bool TConnection::Send(std::string bytes) {
    if (Current != TState::Connected || !Link_)
        return false;
    if (QueuedBytes + bytes.size() > SendQueueLimit) {
        Say("Send refused: " + std::to_string(QueuedBytes) + " bytes still wait to go out");
        return false;
    }
    QueuedBytes += bytes.size();
    TOutgoing out;
    out.Bytes = std::move(bytes);
    Outgoing.push_back(std::move(out));
    WriteStep();
    return true;
}

void TConnection::WriteStep() {
    while (Link_ && !Outgoing.empty() && Break != TBreak::On) {
        TOutgoing& out = Outgoing.front();
        const auto now = Now();
        if (!out.Started) {
            out.Started = true;
            out.Deadline = now + SendBoundFor(out.Bytes.size());
        }
        const size_t sent = Link_->Write(out.Bytes.data() + out.Sent, out.Bytes.size() - out.Sent);
        out.Sent += sent;
        const int32_t code = Link_->LastError();
        const bool done = out.Sent == out.Bytes.size();
        std::string reason;
        if (code != 0)
            reason = SendFailureReason(static_cast<int32_t>(out.Sent), out.Bytes.size(), code,
                                       Link_->LastErrorText());
        else if (!done && now >= out.Deadline)
            reason = SendFailureReason(static_cast<int32_t>(out.Sent), out.Bytes.size(),
                                       SerialCode::Timeout, SerialErrorText(SerialCode::Timeout));
        else if (!done)
            break; // the rest goes when the device has room
        QueuedBytes -= out.Bytes.size();
        Outgoing.pop_front();
        if (!reason.empty())
            Say(reason);
        // A gone device is the read step's to end; nothing more can go.
        if (ClassifySerialError(code) == TSerialFault::DeviceGone) {
            Outgoing.clear();
            QueuedBytes = 0;
        }
    }
    Watch();
    ArmTimer();
}

void TConnection::SendBreak(std::chrono::milliseconds length) {
    if (Current != TState::Connected || !Link_ || Break != TBreak::None)
        return;
    Break = TBreak::Draining;
    BreakLength = length;
    BreakUntil = Now() + BreakDrainLimit;
    BreakStep();
}

// The kernel starts a break only once its output queue is empty.
void TConnection::BreakStep() {
    if (!Link_) {
        Break = TBreak::None;
        return;
    }
    const auto now = Now();
    if (Break == TBreak::Draining) {
        if (Outgoing.empty() && Link_->BytesUnsent() <= 0) {
            if (!Link_->SetBreak(true)) {
                Break = TBreak::None;
                Say("This device cannot send a break: " + Link_->LastErrorText() + " (" +
                    std::to_string(Link_->LastError()) + ")");
                return;
            }
            Break = TBreak::On;
            BreakUntil = now + BreakLength;
        } else if (now >= BreakUntil) {
            Break = TBreak::None;
            Say("This device cannot send a break: " + SerialErrorText(SerialCode::Timeout) + " (" +
                std::to_string(SerialCode::Timeout) + ")");
        }
    } else if (Break == TBreak::On && now >= BreakUntil) {
        Break = TBreak::None;
        Link_->SetBreak(false);
        WriteStep();
    }
    ArmTimer();
}

// --- Ending -----------------------------------------------------------------

void TConnection::Disconnect() {
    switch (Current) {
    case TState::Connected:
        DrainStarted = false;
        MoveTo(TState::Disconnecting);
        ArmTimer();
        return;
    case TState::Connecting:
    case TState::WaitingForAdapter:
        CloseLink();
        MoveTo(TState::Disconnected);
        Say("");
        return;
    case TState::Disconnected:
    case TState::Disconnecting:
        return;
    }
}

// Closing drops what the kernel has not sent yet, such as a line typed just
// before Disconnect on a slow line: it gets the time it needs first.
void TConnection::DrainStep() {
    if (Current != TState::Disconnecting)
        return;
    WriteStep();
    const auto now = Now();
    const int32_t unsent = Link_ ? Link_->BytesUnsent() : 0;
    if (!DrainStarted) {
        DrainStarted = true;
        auto bound = DrainBound(unsent, Speed_);
        for (const TOutgoing& out : Outgoing)
            bound += SendBoundFor(out.Bytes.size() - out.Sent);
        DrainUntil = now + bound;
    }
    if ((Outgoing.empty() && unsent <= 0) || now >= DrainUntil) {
        CloseLink();
        MoveTo(TState::Disconnected);
        return;
    }
    ArmTimer();
}

void TConnection::CloseNow() {
    if (Current == TState::Disconnected)
        return;
    if (Link_ && (Current == TState::Connected || Current == TState::Disconnecting)) {
        WriteStep();
        const auto bound = std::min<std::chrono::milliseconds>(
            CloseDrainLimit, DrainBound(Link_->BytesUnsent(), Speed_));
        for (auto waited = std::chrono::milliseconds(0); waited < bound && Link_->BytesUnsent() > 0;
             waited += QueueLook)
            std::this_thread::sleep_for(QueueLook);
    }
    CloseLink();
    MoveTo(TState::Disconnected);
}

void TConnection::CloseLink() {
    // A watch may be the one whose signal got us here.
    Drop(ReadWatch);
    Drop(WriteWatch);
    WatchedFd = -1;
    Opening = false;
    Outgoing.clear();
    QueuedBytes = 0;
    Break = TBreak::None;
    RetryAt.reset();
    if (Link_)
        Link_->Close();
    Link_.reset();
    Receiving.reset();
}

// --- The clock and the descriptor -------------------------------------------

void TConnection::Service() {
    const auto now = Now();
    if (DevicesDueAt && now >= *DevicesDueAt) {
        DevicesDueAt.reset();
        emit DevicesSettled();
        if (Current == TState::WaitingForAdapter) {
            RetryDelay = FirstRetry;
            TryAdapter();
        }
    }
    switch (Current) {
    case TState::Connecting:
        if (Opening)
            OpenStep();
        else if (Link_ && now >= SettleEnd) {
            MoveTo(TState::Connected);
            Say(OpenNote);
        }
        break;
    case TState::Connected:
        WriteStep();
        BreakStep();
        break;
    case TState::Disconnecting:
        DrainStep();
        break;
    case TState::WaitingForAdapter:
        if (RetryAt && now >= *RetryAt)
            TryAdapter();
        break;
    case TState::Disconnected:
        break;
    }
    ArmTimer();
}

void TConnection::Drop(std::unique_ptr<QSocketNotifier>& watch) {
    if (!watch)
        return;
    watch->setEnabled(false);
    watch.release()->deleteLater();
}

void TConnection::Watch() {
    const int fd = Link_ ? Link_->Descriptor() : -1;
    if (fd != WatchedFd) {
        Drop(ReadWatch);
        Drop(WriteWatch);
        WatchedFd = fd;
    }
    const bool live = fd >= 0 && (Current == TState::Connecting || Current == TState::Connected ||
                                  Current == TState::Disconnecting);
    const bool reading = live && !Opening;
    const bool writing = live && (Opening || !Outgoing.empty());
    if (reading && !ReadWatch) {
        // Input wakes the window's loop, also inside a dialog's own loop.
        ReadWatch = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        ReadWatch->setEnabled(!Resting);
        connect(ReadWatch.get(), &QSocketNotifier::activated, this, [this] { ReadStep(); });
    } else if (!reading) {
        Drop(ReadWatch);
        RestTimer->stop();
        Resting = false;
    }
    if (writing && !WriteWatch) {
        // Room to write, or a connect that completed.
        WriteWatch = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        connect(WriteWatch.get(), &QSocketNotifier::activated, this, [this] {
            if (Opening)
                OpenStep();
            else
                WriteStep();
        });
    } else if (!writing) {
        Drop(WriteWatch);
    }
}

void TConnection::ArmTimer() {
    std::optional<Clock::time_point> next = DevicesDueAt;
    const auto consider = [&next](Clock::time_point at) {
        if (!next || at < *next)
            next = at;
    };
    const auto now = Now();
    switch (Current) {
    case TState::Connecting:
        // A lookup may have no descriptor to wake us: look again now and then.
        consider(Opening ? std::min(now + OpenLook, OpenUntil) : SettleEnd);
        break;
    case TState::Connected:
        if (!Outgoing.empty() && Outgoing.front().Started)
            consider(Outgoing.front().Deadline);
        if (Break == TBreak::Draining)
            consider(now + QueueLook);
        else if (Break == TBreak::On)
            consider(BreakUntil);
        break;
    case TState::Disconnecting:
        consider(DrainStarted ? now + QueueLook : now);
        break;
    case TState::WaitingForAdapter:
        if (RetryAt)
            consider(*RetryAt);
        break;
    case TState::Disconnected:
        break;
    }
    if (!next) {
        Wake->stop();
        return;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now);
    Wake->start(static_cast<int>(std::max<int64_t>(wait.count(), 0)));
}
