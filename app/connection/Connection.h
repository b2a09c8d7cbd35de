#pragma once
// The life of one connection, without a window: opening and settling,
// reading, sending, the break and the drain before a close, losing the
// device and taking the same adapter back. One state says where it is, and
// one place (MoveTo) changes it; the window follows the signals.
//
// Nothing here waits on the caller's thread for longer than a short slice:
// the port's descriptor is watched in the event loop (ReadStep and
// WriteStep run when it is ready) and one timer calls Service at the next
// deadline. Tests inject the clock, the port factory and the device tree,
// call those steps themselves, and never need an event loop.

#include "ConnectionState.h"
#include "ConsoleLines.h"
#include "DeviceTree.h"
#include "LineSettings.h"
#include "PortLink.h"
#include "ReceiveLog.h"
#include "ReceiveSession.h"
#include "ReceiveTaps.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSocketNotifier;
class QTimer;

class TConnection : public QObject {
    Q_OBJECT

  public:
    using Clock = std::chrono::steady_clock;
    using TNow = std::function<Clock::time_point()>;

    enum class TState {
        Disconnected,      // nothing open, nothing awaited
        Connecting,        // opened and configured; the settle reads what the board says
        Connected,         // reading and sending
        WaitingForAdapter, // the device vanished; the same adapter is awaited
        Disconnecting,     // the user asked to end; what was sent drains first
    };

    // After a device change, the list is rebuilt once the changes pause this
    // long, and at the latest this long after the first.
    static constexpr std::chrono::milliseconds DevicesQuiet{200};
    static constexpr std::chrono::milliseconds DevicesLatest{1000};
    // Retrying a present adapter that did not open: doubling up to the most.
    static constexpr std::chrono::milliseconds FirstRetry{250};
    static constexpr std::chrono::milliseconds LongestRetry{2000};
    // What may wait to be sent; a send beyond it is refused.
    static constexpr size_t SendQueueLimit = 4 * 1024 * 1024;
    // The longest a close made at once (the window closing) waits for
    // output: one refresh tick.
    static constexpr std::chrono::milliseconds CloseDrainLimit{500};
    // How long a break waits for the output to leave first.
    static constexpr std::chrono::milliseconds BreakDrainLimit{2000};
    // How long a network kind may take to open, and how often it is asked
    // while it has no descriptor to wake us.
    static constexpr std::chrono::milliseconds OpenBound{10000};
    static constexpr std::chrono::milliseconds OpenLook{50};

    // `lines` takes finished lines early when the pending bytes grow large.
    // The tree is kept by reference and must outlive this object.
    TConnection(TConsoleLines& lines, TPortLinkFactory makeLink, TDeviceTree& tree,
                TNow now = Clock::now,
                TReceiveSession::WallNow wallNow = TReceiveSession::SystemWallMs,
                QObject* parent = nullptr);
    ~TConnection() override;

    // The read after the open lasts this long, so a board reset by the open
    // has printed its banner before the connection counts as made.
    std::chrono::milliseconds Settle{2000};

    TState State() const { return Current; }
    // The device (or address) of the last attempt or of the connection.
    const std::string& Address() const { return Address_; }
    // The speed the line runs at, as read back; before that, the one asked for.
    int32_t Speed() const { return Speed_; }
    // What the user last chose for the line: applied at every (re)connect.
    const TLineSettings& Chosen() const { return Chosen_; }
    // The open link, or none (Disconnected, WaitingForAdapter).
    TPortLink* Link() const { return Link_.get(); }
    // True when the connection being made or held took a lost adapter back.
    bool Resumed() const { return Resumed_; }

    // From Disconnected: opens `address` and applies `line`. Fails at once
    // (Disconnected, ReasonChanged with why) when the open or the settings
    // fail; else Connecting until the settle is over, then Connected.
    void Connect(const std::string& address, const TLineSettings& line);
    // Asks the connection to end: from Connected the output drains first
    // (Disconnecting, bounded by what the line needs); a connect or a wait
    // ends at once. Nothing happens in Disconnected or Disconnecting.
    void Disconnect();
    // Ends at once, whatever the state: for a closing window. Writes what
    // is queued as far as the device takes it and lets the kernel's queue
    // drain for at most CloseDrainLimit.
    void CloseNow();
    // While off, a vanished device ends the connection; switched off while
    // waiting, the wait ends at once.
    void SetReconnect(bool on);

    // Keeps `wanted` as the user's choice and, on an open line, applies it
    // and reads back what the line runs at, which it returns (also when it
    // differs from `wanted`: a driver may keep another speed; the reason
    // then says so). Nothing when no line is open, or when the request
    // failed: the line is set back and the reason says why. Never reopens,
    // so a speed search may call it over and over.
    std::optional<TLineSettings> ApplyLineSettings(const TLineSettings& wanted);

    // Queues bytes to go out while connected; never waits. They go as the
    // device takes them, reading all the while; a send that the device has
    // not taken within what the line needs (SendBound) gives up with the
    // reason "Sent <n> of <total> bytes: ...". False, with nothing queued,
    // when not connected or the queue is full.
    bool Send(std::string bytes);
    // Holds the line at break for `length` once the output has left (at most
    // BreakDrainLimit); never waits. A failure comes as a reason.
    void SendBreak(std::chrono::milliseconds length);

    // Received bytes not shown yet, and when each read came.
    const std::string& Pending() const { return Pending_; }
    // Moves the pending bytes into `lines`; false when there were none.
    bool MovePendingTo(TConsoleLines& lines);
    // Drops them (Clear console).
    void DropPending();
    // The byte-exact log of everything received.
    TReceiveLog& Log() { return Log_; }
    // Views beside the console get every chunk as it is read.
    void SetTaps(const TReceiveTaps* taps);
    // The console shows when each read came: reads then come within a
    // slice of the bytes, also at a line's pace.
    void SetReadTimesShown(bool shown) { ReadTimesShown = shown; }
    // A running file transfer takes the chunks it wants before the console.
    void SetDiversion(const TReceiveSession::TDiversion* diversion);

    // Devices came or went (the watcher): coalesced into one DevicesSettled.
    void DevicesChanged();

    // The one read step: reads what is there, for a slice at most, and
    // decides once whether the device is gone. The read watch calls it;
    // so do tests.
    void ReadStep();
    // Writes queued bytes as far as the device takes them.
    void WriteStep();
    // Runs what is due by the clock: the end of the settle, the send bound,
    // the break, the drain, a retry, the settled device list.
    void Service();

  signals:
    void StateChanged(TConnection::TState state);
    // What the status bar says about the connection; empty clears it.
    void ReasonChanged(const std::string& reason);
    // What the line runs at, after a connect or a change of settings.
    void LineRunning(const TLineSettings& running);
    // The device changes have paused: time to rebuild the port list.
    void DevicesSettled();

  private:
    struct TOutgoing {
        std::string Bytes;
        size_t Sent = 0;
        bool Started = false;
        Clock::time_point Deadline;
    };
    enum class TBreak { None, Draining, On };

    void MoveTo(TState next);
    void Say(const std::string& reason);
    TOpenResult OpenLink(const std::string& address, int32_t& code, std::string& text);
    bool ConfigureOpened();
    void DropLink(int32_t& code, std::string& text);
    void OpenStep();
    static void Drop(std::unique_ptr<QSocketNotifier>& watch);
    void StartSettle();
    void FailAttempt(int32_t code, const std::string& text);
    void FollowLineChange();
    void Rest(std::chrono::milliseconds wait);
    void EndRest();
    void DeviceLost();
    void TryAdapter();
    void ScheduleRetry();
    void CloseLink();
    void DrainStep();
    void BreakStep();
    void Watch();
    void ArmTimer();
    std::chrono::milliseconds SendBoundFor(size_t bytes) const;

    TConsoleLines& Lines;
    TPortLinkFactory MakeLink;
    TDeviceTree& Tree;
    TNow Now;
    TReceiveSession::WallNow WallNow;

    TState Current = TState::Disconnected;
    std::string Address_;
    int32_t Speed_ = 0;
    TLineSettings Chosen_;
    std::unique_ptr<TPortLink> Link_;
    bool Resumed_ = false;
    bool Reconnect = true;

    std::string Pending_;
    std::vector<TReadMark> Marks;
    TReceiveLog Log_;
    const TReceiveTaps* Taps = nullptr;
    bool ReadTimesShown = false;
    const TReceiveSession::TDiversion* Diversion = nullptr;
    std::unique_ptr<TReceiveSession> Receiving;

    Clock::time_point SettleEnd;
    bool Opening = false; // a network kind's open is on its way
    Clock::time_point OpenUntil;
    int WatchedFd = -1;
    std::deque<TOutgoing> Outgoing;
    size_t QueuedBytes = 0;
    TBreak Break = TBreak::None;
    Clock::time_point BreakUntil;
    std::chrono::milliseconds BreakLength{0};
    bool DrainStarted = false;
    Clock::time_point DrainUntil;

    // The adapter awaited, as it was when connected.
    TAdapterIdentity Lost;
    std::string LostEnumeration;
    std::string Enumeration; // of the device connected now
    std::chrono::milliseconds RetryDelay = FirstRetry;
    std::optional<Clock::time_point> RetryAt;
    std::string LastReason;
    // Said once the connection is made: settings the line did not take.
    std::string OpenNote;

    std::optional<Clock::time_point> DevicesDueAt;
    Clock::time_point FirstChange;

    std::unique_ptr<QSocketNotifier> ReadWatch;
    std::unique_ptr<QSocketNotifier> WriteWatch;
    QTimer* Wake;
    // While a slow line rests, the read watch is off and this ends the rest.
    QTimer* RestTimer;
    bool Resting = false;
};

// "Connect" or "Disconnect": what the button does in each state.
const char* ConnectButtonCaption(TConnection::TState state);
// The status line's word for each state: connecting and waiting show as
// DISCONNECTED, as no line is open yet.
TConnectionState StatusStateOf(TConnection::TState state);
