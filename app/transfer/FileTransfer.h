#pragma once
// One file transfer over the open line: a file's bytes sent as they are, or
// a protocol run by an lrzsz program whose input and output this relays to
// and from the line. Nothing here waits: the owner calls Step whenever a
// descriptor of Wants() is ready or a short while passed, and hands over
// what it reads from the line while a protocol runs.

#include "ChildProgram.h"
#include "ReceivedFiles.h"
#include "TransferKind.h"
#include "TransferLine.h"
#include "TransferProgress.h"

#include <poll.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct TTransferRequest {
    TTransferProtocol Protocol = TTransferProtocol::Raw;
    TTransferDirection Direction = TTransferDirection::Send;
    // Sending: the file. XMODEM receive: the file to write (its owner
    // agreed to replace it). YMODEM and ZMODEM receive: the folder.
    std::string Path;
};

class TFileTransfer {
  public:
    using Clock = std::chrono::steady_clock;

    TFileTransfer(TTransferRequest request, TTransferLine& line,
                  std::function<Clock::time_point()> now = Clock::now);
    ~TFileTransfer();
    TFileTransfer(const TFileTransfer&) = delete;
    TFileTransfer& operator=(const TFileTransfer&) = delete;

    // The longest the device may stay silent (for a raw send: take
    // nothing) before the transfer ends with a timeout.
    std::chrono::milliseconds IdleLimit{60000};
    // Asked before a received file replaces one of the same name.
    TAskExisting AskExisting;

    // False when it could not start (Reason says why: a missing program,
    // an unreadable file); it has then ended.
    bool Start();
    // A protocol takes every byte read from the line while it runs; a raw
    // send leaves them to the console.
    bool TakesLineInput() const;
    void FromLine(std::string_view bytes);
    // The connection found the device gone.
    void LineGone();
    // Relays what is ready, without waiting.
    void Step();
    // Stops the program and tells the other end to stop.
    void Cancel();
    // The line closed under it: ends at once, nothing more is written.
    void Abandon(const std::string& reason);

    bool Running() const { return State != TState::Ended; }
    bool Succeeded() const { return State == TState::Ended && Failure.empty(); }
    // Empty on success: "cancelled", "timeout: ...", "Device disconnected", ...
    const std::string& Reason() const { return Failure; }
    // The console's line once it ended.
    std::string EndLine() const;
    // What the progress bar shows.
    TTransferProgress Progress() const;
    const TTransferRequest& Request() const { return Job; }

    // The program's output, to step as soon as it wrote; -1 without one.
    int ProgramDescriptor() const { return Child ? Child->Io() : -1; }
    // The descriptors Step waits for now.
    std::vector<pollfd> Wants() const;

  private:
    enum class TState { Running, Draining, Ended };
    void Fail(const std::string& reason);
    void StopWith(const std::string& reason); // stop the program, cancel the far end
    void ReadProgram();
    void ReadErrors();
    void TakeErrorLine(std::string_view line);
    void FillFromFile();
    void WriteToLine();
    void WriteToProgram();
    void CheckProgram();
    void CheckIdle();
    void Finish();
    std::string ProgramMessage() const;
    std::string What() const;

    TTransferRequest Job;
    TTransferLine& Line;
    std::function<Clock::time_point()> Now;
    TState State = TState::Running;
    std::string Failure;
    std::string EndReason; // why it ends once what is queued went out
    std::string Program;
    std::unique_ptr<TChildProgram> Child;
    std::unique_ptr<TReceiveFolder> Folder;
    int File = -1;
    bool FileDone = false;
    bool ProgramOutputDone = false;
    std::optional<int> ExitStatus;
    std::string ToLine;
    std::string ToProgram;
    std::string ErrorLine;
    std::deque<std::string> Messages; // the program's last words
    TTransferProgress Reported;
    mutable uint64_t DiskBytes = 0;
    mutable Clock::time_point DiskChecked{};
    uint64_t FileSize = 0;
    uint64_t WrittenToLine = 0;
    TPlacement Placement;
    Clock::time_point Started;
    Clock::time_point LastActivity;
    Clock::time_point DrainDeadline;
};
