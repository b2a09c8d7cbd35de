/*
 * Carries one transfer between the disk and the line, either as raw file bytes or through a child
 * program that speaks the protocol. Start opens the file or spawns the program; after that each
 * Step moves bytes through the queue ToLine, and FromLine puts what the device says into ToProgram
 * for the next Step. State leaves Running for Ended, by way of Draining when last bytes must still
 * go out. Finish then decides the result, and a failure goes through Fail, which keeps its text
 * for EndLine.
 */
#include "FileTransfer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// What waits for the line stays small: the line is the slow part, and a
// cancel must not wait behind a long queue.
constexpr size_t ToLineLimit = 16 * 1024;
// A program that stops reading while the device keeps talking.
constexpr size_t ToProgramLimit = 4 * 1024 * 1024;
// Time to write a program's last bytes, or the cancel, once it ended.
constexpr std::chrono::seconds DrainLimit{5};
constexpr size_t MessagesKept = 2;
// How long the line stays quiet after a protocol before the console has it.
constexpr std::chrono::milliseconds TailQuiet{300};
// Characters beyond this are dropped until the line ends, so a program that never ends a line
// cannot grow the buffer.
constexpr size_t ErrorLineLimit = 512;
// The XMODEM receiver's file in its private folder.
const char* const XmodemName = "received";

std::string BaseName(const std::string& path) {
    return fs::path(path).filename().string();
}

std::string Seconds(std::chrono::milliseconds limit) {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    // A limit below one second would be cut to 0, so it is shown as 1 s.
    return std::to_string(std::max<int64_t>(s, 1)) + " s";
}

} // namespace

TFileTransfer::TFileTransfer(TTransferRequest request, TTransferLine& line,
                             std::function<Clock::time_point()> now)
    : Job(std::move(request)), Line(line), Now(std::move(now)) {}

TFileTransfer::~TFileTransfer() {
    if (File >= 0)
        close(File);
}

// Stays true while draining, since late bytes from the far end still belong to the protocol. A raw
// transfer uses no input.
bool TFileTransfer::TakesLineInput() const {
    return Job.Protocol != TTransferProtocol::Raw && State != TState::Ended;
}

// Before each return of false Fail has run, so State is already Ended and the reason is stored.
bool TFileTransfer::Start() {
    Started = LastActivity = Now();
    const bool sending = Job.Direction == TTransferDirection::Send;
    std::string folder;
    std::string file;
    if (sending) {
        struct stat info {};
        const int fd = open(Job.Path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            const std::string why = fd < 0 ? std::strerror(errno) : "not a regular file";
            if (fd >= 0)
                close(fd);
            Fail("cannot read " + BaseName(Job.Path) + ": " + why);
            return false;
        }
        FileSize = static_cast<uint64_t>(info.st_size);
        if (Job.Protocol == TTransferProtocol::Raw) {
            File = fd;
            return true;
        }
        // The program opens the file itself; this open only showed that it can be read and gave
        // its size.
        close(fd);
        std::error_code ignored;
        // The program starts in the file's own folder, so a relative path would be looked up
        // twice: data/a.bin would become data/data/a.bin.
        file = fs::absolute(Job.Path, ignored).string();
        folder = fs::path(file).parent_path().string();
    } else {
        const bool xmodem = Job.Protocol == TTransferProtocol::Xmodem;
        std::error_code ignored;
        // For XMODEM Job.Path names the file to write, so its parent is used; otherwise Job.Path
        // is the folder itself.
        const std::string where =
            xmodem ? fs::absolute(Job.Path, ignored).parent_path().string() : Job.Path;
        Folder = std::make_unique<TReceiveFolder>(where);
        if (!Folder->Ok()) {
            Fail("cannot write in " + where + ": " + Folder->Problem());
            return false;
        }
        folder = Folder->Path();
        // The bare name is enough, as the program runs inside the receive folder.
        file = XmodemName;
    }
    const std::vector<std::string> command = ProtocolCommand(Job.Protocol, Job.Direction, file);
    Program = command.front();
    Child = std::make_unique<TChildProgram>();
    if (!Child->Start(command, folder)) {
        Fail(Child->Missing()
                 ? Program + " is missing: install the Debian package " + ProtocolPackage
                 : Program + " could not start: " + Child->Problem());
        return false;
    }
    return true;
}

void TFileTransfer::FromLine(std::string_view bytes) {
    if (bytes.empty() || State == TState::Ended)
        return;
    LastActivity = Now();
    // The far end's last words after ours ended (a repeated greeting, its
    // own cancel) are the protocol's too, not the console's.
    if (!Child || State != TState::Running)
        return;
    // Bytes are only queued here; the next Step hands them to the program.
    ToProgram.append(bytes);
    if (ToProgram.size() > ToProgramLimit)
        StopWith(Program + " stopped reading");
}

void TFileTransfer::LineGone() {
    if (State != TState::Ended)
        Fail("Device disconnected");
}

void TFileTransfer::Abandon(const std::string& reason) {
    if (State != TState::Ended)
        Fail(reason);
}

// With a reason already set nothing happens, so a second cancel neither queues the cancel bytes
// again nor moves the deadline.
void TFileTransfer::Cancel() {
    if (State != TState::Ended && EndReason.empty())
        StopWith("cancelled");
}

// Ends our side at once but leaves State at Draining, so that the cancel can still reach the far
// end. Finish later finds EndReason and turns it into the failure.
void TFileTransfer::StopWith(const std::string& reason) {
    EndReason = reason;
    const bool protocol = Child != nullptr || Job.Protocol != TTransferProtocol::Raw;
    // Destroying the child kills and collects it, so it can add nothing after the cancel.
    Child.reset();
    if (File >= 0)
        close(File);
    File = -1;
    // What the program had not yet written would only confuse the far end.
    ToLine = protocol ? ProtocolCancel() : std::string();
    ToProgram.clear();
    State = TState::Draining;
    DrainDeadline = Now() + DrainLimit;
}

// Ends the transfer without draining: both queues are dropped and nothing more is written to the
// line.
void TFileTransfer::Fail(const std::string& reason) {
    Child.reset();
    Folder.reset();
    if (File >= 0)
        close(File);
    File = -1;
    ToLine.clear();
    ToProgram.clear();
    // Failure must not be empty here, because EndLine takes an empty one for success.
    Failure = reason.empty() ? "failed" : reason;
    State = TState::Ended;
}

// Does what is possible now and returns. The program or file is read before the line is written,
// so fresh bytes can leave in the same call.
void TFileTransfer::Step() {
    if (State == TState::Ended)
        return;
    if (Child) {
        ReadErrors();
        ReadProgram();
        WriteToProgram();
    } else if (File >= 0) {
        FillFromFile();
    }
    WriteToLine();
    // Asked after writing, so that a loss noticed by the write ends the transfer in this step.
    if (Line.Gone()) {
        LineGone();
        return;
    }
    if (State == TState::Running) {
        if (Child)
            CheckProgram();
        else if (FileDone && ToLine.empty())
            Finish();
    }
    // Tested anew rather than as an else, since CheckProgram may just have changed State. A
    // program that has ended and left nothing behind can then finish in this same step.
    if (State == TState::Draining) {
        // An ended program can leave output in the socket and messages in the pipe. Both must be
        // read to their end, or the last block or the cause of a failure would be lost.
        const bool programDone = !Child || (ProgramOutputDone && Child->Errors() < 0);
        // FromLine renews LastActivity while draining too, so with the last byte at 1000 ms a
        // protocol finishes no earlier than 1300 ms.
        const bool quiet =
            Job.Protocol == TTransferProtocol::Raw || Now() - LastActivity >= TailQuiet;
        if (ToLine.empty() && programDone && quiet) {
            Finish();
        } else if (Now() >= DrainDeadline) {
            // A reason set earlier, such as a cancel, wins over the drain timeout.
            if (EndReason.empty())
                EndReason = "timeout: the device took nothing for " + Seconds(DrainLimit);
            Finish();
        }
    } else if (State == TState::Running) {
        CheckIdle();
    }
}

// Takes only what fits under ToLineLimit: with 16000 bytes queued, at most 384 more are read. The
// rest waits in the socket, which in time holds back a program that is faster than the line.
void TFileTransfer::ReadProgram() {
    char buffer[16 * 1024];
    while (!ProgramOutputDone && ToLine.size() < ToLineLimit) {
        const ssize_t got =
            recv(Child->Io(), buffer, std::min(sizeof buffer, ToLineLimit - ToLine.size()),
                 MSG_DONTWAIT);
        if (got > 0) {
            ToLine.append(buffer, static_cast<size_t>(got));
            continue;
        }
        // An interrupted call is simply left for the next Step. An end of stream or another error
        // means no more output will come.
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        ProgramOutputDone = true;
    }
}

// MSG_NOSIGNAL turns a write to an ended program into an error instead of a SIGPIPE.
void TFileTransfer::WriteToProgram() {
    while (!ToProgram.empty()) {
        const ssize_t sent =
            send(Child->Io(), ToProgram.data(), ToProgram.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0) {
            ToProgram.erase(0, static_cast<size_t>(sent));
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        ToProgram.clear(); // it ended; its exit says how
    }
}

void TFileTransfer::ReadErrors() {
    char buffer[4096];
    while (Child->Errors() >= 0) {
        const ssize_t got = read(Child->Errors(), buffer, sizeof buffer);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (got <= 0) {
            // Last words without a line end still count as a line.
            if (!ErrorLine.empty())
                TakeErrorLine(ErrorLine);
            ErrorLine.clear();
            // This makes Errors() negative, which is what Step waits for while draining.
            Child->CloseErrors();
            return;
        }
        for (ssize_t i = 0; i < got; ++i) {
            const char c = buffer[i];
            // A carriage return ends a line as well, so progress redrawn in place is taken report
            // by report. The empty line between CR and LF is dropped by TakeErrorLine.
            if (c == '\r' || c == '\n') {
                TakeErrorLine(ErrorLine);
                ErrorLine.clear();
            } else if (ErrorLine.size() < ErrorLineLimit) {
                ErrorLine += c;
            }
        }
    }
}

// Progress reports only update the counters. Other lines are kept as messages, the newest
// MessagesKept of them, for Finish to explain a failure.
void TFileTransfer::TakeErrorLine(std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    if (line.empty())
        return;
    if (const auto report = ParseProgressReport(line)) {
        // sb reports the empty block that ends a batch as sector 0 again.
        Reported.Bytes = std::max(Reported.Bytes, report->Bytes);
        // A send knows its total from FileSize, so a reported one is used only when receiving.
        if (Job.Direction == TTransferDirection::Receive && report->Total)
            Reported.Total = report->Total;
        return;
    }
    // lrzsz's last word on a session: a receiver then drains its input
    // until it ends, which a line never does.
    if (line == "Transfer complete")
        Child->EndInput();
    Messages.emplace_back(line);
    if (Messages.size() > MessagesKept)
        Messages.pop_front();
}

void TFileTransfer::FillFromFile() {
    char buffer[16 * 1024];
    while (!FileDone && ToLine.size() < ToLineLimit) {
        const ssize_t got =
            read(File, buffer, std::min(sizeof buffer, ToLineLimit - ToLine.size()));
        if (got > 0) {
            ToLine.append(buffer, static_cast<size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            EndReason = "cannot read " + BaseName(Job.Path) + ": " + std::strerror(errno);
        // Set at the end of the file and on a read error alike; only the error has filled
        // EndReason.
        FileDone = true;
        if (!EndReason.empty()) {
            ToLine.clear();
            State = TState::Draining;
            // With the queue emptied there is nothing to wait for, so Step reports the read error
            // in this same call.
            DrainDeadline = Now();
        }
    }
}

void TFileTransfer::WriteToLine() {
    while (!ToLine.empty()) {
        const size_t taken = Line.Write(ToLine.data(), ToLine.size());
        // The line has no room now; the rest stays queued in order for the next Step.
        if (taken == 0)
            return;
        ToLine.erase(0, taken);
        // Only raw file bytes count as progress and activity here. With a program, activity means
        // bytes from the device, so one that keeps repeating itself to a silent device still runs
        // into the idle limit. Once EndReason is set, the queue holds no file data to count.
        if (!Child && EndReason.empty()) {
            WrittenToLine += taken;
            LastActivity = Now();
        }
    }
}

// An exit status says only that the process is gone. Its remaining output gets up to DrainLimit,
// counted from here, to reach the line.
void TFileTransfer::CheckProgram() {
    ExitStatus = Child->Ended();
    if (!ExitStatus)
        return;
    State = TState::Draining;
    DrainDeadline = Now() + DrainLimit;
}

void TFileTransfer::CheckIdle() {
    if (Now() - LastActivity < IdleLimit)
        return;
    // A program waits for answers from the device, while a raw send waits for the line to take
    // bytes; the text names the one that stalled.
    StopWith(Child ? "timeout: nothing from the device for " + Seconds(IdleLimit)
                   : "timeout: the device took nothing for " + Seconds(IdleLimit));
}

std::string TFileTransfer::ProgramMessage() const {
    std::string text;
    for (const std::string& message : Messages)
        text += (text.empty() ? "" : "; ") + message;
    return text;
}

void TFileTransfer::Finish() {
    // Must come first: after StopWith the child is gone without an exit status, and the test below
    // would blame a signal.
    if (!EndReason.empty()) {
        Fail(EndReason);
        return;
    }
    // An empty ExitStatus also differs from 0 and is then read as -1, the value TChildProgram
    // gives for an end by signal.
    if (Job.Protocol != TTransferProtocol::Raw && ExitStatus != 0) {
        const std::string message = ProgramMessage();
        // Leaving out the first letter matches both "Cancelled" and "cancelled".
        const bool cancelled = message.find("ancel") != std::string::npos;
        const bool sending = Job.Direction == TTransferDirection::Send;
        if (cancelled)
            Fail(std::string(sending ? "the receiver gave up" : "the sender gave up") + " (" +
                 message + ")");
        else if (ExitStatus.value_or(-1) < 0)
            Fail(Program + " was stopped by a signal");
        else
            Fail(Program + " failed" +
                 (message.empty() ? " (exit status " + std::to_string(*ExitStatus) + ")"
                                  : ": " + message));
        return;
    }
    // Received files leave the private folder only after the program has succeeded, and before
    // Folder is dropped below.
    if (Job.Direction == TTransferDirection::Receive) {
        // The user agreed to replace the XMODEM file when naming it.
        Placement =
            Job.Protocol == TTransferProtocol::Xmodem
                ? PlaceReceivedFile(Folder->Path() + "/" + XmodemName, Job.Path,
                                    [](const std::string&) { return TExistingFile::Replace; })
                : PlaceReceivedFiles(Folder->Path(), Job.Path, AskExisting);
        if (!Placement.Problem.empty()) {
            Fail("cannot keep " + Placement.Problem);
            return;
        }
        // A file that came but was skipped in favour of an existing one is no failure; EndLine
        // names it.
        if (Placement.Placed.empty() && Placement.Skipped.empty()) {
            Fail("no file came");
            return;
        }
    }
    // Placement outlives the folder, since EndLine and Progress read the names and sizes from it.
    Child.reset();
    Folder.reset();
    if (File >= 0)
        close(File);
    File = -1;
    State = TState::Ended;
}

// An empty protocol name leaves just "send of a.bin".
std::string TFileTransfer::What() const {
    const std::string protocol = ProtocolName(Job.Protocol);
    if (Job.Direction == TTransferDirection::Send)
        return (protocol.empty() ? "send" : protocol + " send") + " of " + BaseName(Job.Path);
    if (Job.Protocol == TTransferProtocol::Xmodem)
        return protocol + " receive of " + BaseName(Job.Path);
    return protocol + " receive";
}

std::string TFileTransfer::EndLine() const {
    if (State != TState::Ended)
        return {};
    if (!Failure.empty())
        return "--- " + What() + " failed: " + Failure + " ---";
    const std::string protocol = ProtocolName(Job.Protocol);
    const std::string by = protocol.empty() ? "" : " by " + protocol;
    if (Job.Direction == TTransferDirection::Send)
        return "--- sent " + BaseName(Job.Path) + by + ": " + GroupedNumber(FileSize) +
               " bytes ---";
    std::string names;
    uint64_t bytes = 0;
    for (const TPlacedFile& file : Placement.Placed) {
        names += (names.empty() ? "" : ", ") + BaseName(file.Path);
        bytes += file.Bytes;
    }
    // When everything was skipped this reads "received nothing", followed by the existing files
    // that were kept.
    std::string line = "--- received " + (names.empty() ? std::string("nothing") : names) + by +
                       ": " + GroupedNumber(bytes) + " bytes";
    for (const std::string& skipped : Placement.Skipped)
        line += "; kept the existing " + BaseName(skipped);
    return line + " ---";
}

TTransferProgress TFileTransfer::Progress() const {
    TTransferProgress progress;
    if (Job.Direction == TTransferDirection::Send) {
        progress.Total = FileSize;
        // A raw send counts what the line took. A protocol may report whole blocks, so 1024 bytes
        // reported for a file of 1000 are shown as 1000.
        progress.Bytes = Job.Protocol == TTransferProtocol::Raw
                             ? WrittenToLine
                             : std::min<uint64_t>(Reported.Bytes, FileSize);
        if (Succeeded())
            progress.Bytes = FileSize;
    } else {
        progress.Total = Reported.Total;
        if (Folder) {
            // A folder listing per refresh, not per read.
            const auto now = Now();
            if (now - DiskChecked >= std::chrono::milliseconds(200)) {
                DiskBytes = Folder->BytesSoFar();
                DiskChecked = now;
            }
        } else {
            // Without the folder the sizes of the placed files are summed, which gives 0 if none
            // was placed.
            DiskBytes = 0;
            for (const TPlacedFile& file : Placement.Placed)
                DiskBytes += file.Bytes;
        }
        progress.Bytes = DiskBytes;
    }
    EstimateRate(progress, std::chrono::duration_cast<std::chrono::milliseconds>(Now() - Started));
    return progress;
}

// Asks for just what the next Step can use, by the same conditions; otherwise poll would return at
// once, again and again, for bytes left unread. The raw file and the time limits have no
// descriptor here, so Step must also be called as time passes.
std::vector<pollfd> TFileTransfer::Wants() const {
    std::vector<pollfd> wants;
    if (State == TState::Ended)
        return wants;
    if (Child) {
        if (Child->Errors() >= 0)
            wants.push_back({Child->Errors(), POLLIN, 0});
        short events = 0;
        if (!ProgramOutputDone && ToLine.size() < ToLineLimit)
            events |= POLLIN;
        if (!ToProgram.empty())
            events |= POLLOUT;
        // With no events wanted the socket is left out, because poll reports a hangup even when
        // asked for nothing.
        if (events && Child->Io() >= 0)
            wants.push_back({Child->Io(), events, 0});
    }
    if (!ToLine.empty() && Line.Descriptor() >= 0)
        wants.push_back({Line.Descriptor(), POLLOUT, 0});
    return wants;
}
