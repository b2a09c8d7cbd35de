#pragma once
// TBlockSerial: one serial device (a tty), reporting every outcome as a
// result code in LastError().
//
// The descriptor is non-blocking: reads and writes never sleep in the
// kernel, every wait is a poll with a bound. Timeouts are in milliseconds:
// -1 waits without limit, 0 only looks, a positive value waits at most that
// long. A signal does not shorten a wait; it goes on with the time that
// remains. Any other negative timeout is refused with EINVAL (22) before
// anything is read, written or waited for.

#include "SerialClock.h"

#include <termios.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

// Line settings in the layout of the Win32 device-control block.
struct DCB {
    uint32_t DCBlength;
    uint32_t BaudRate;
    uint32_t Flags;
    uint16_t wReserved;
    uint16_t XonLim;
    uint16_t XoffLim;
    uint8_t ByteSize;
    uint8_t Parity;
    uint8_t StopBits;
    uint8_t XonChar;
    uint8_t XoffChar;
    uint8_t ErrorChar;
    uint8_t EofChar;
    uint8_t EvtChar;
    uint16_t wReserved1;
};
static_assert(sizeof(DCB) == 28);
static_assert(sizeof(termios) == 60, "TermiosState must be glibc's x86-64 termios");

// DCB Flags bits.
namespace DcbFlag {
inline constexpr uint32_t Binary = 0x1;
inline constexpr uint32_t Parity = 0x2;
inline constexpr uint32_t OutxCtsFlow = 0x4;
inline constexpr uint32_t DtrOn = 0x10;
inline constexpr uint32_t OutX = 0x100;
inline constexpr uint32_t InX = 0x200;
inline constexpr uint32_t RtsOn = 0x1000;
inline constexpr uint32_t RtsHandshake = 0x2000;
} // namespace DcbFlag

// Result codes of the port itself; any other non-zero code is an errno.
namespace SerialCode {
inline constexpr int32_t Ok = 0;
inline constexpr int32_t PortOwned = 9991;
inline constexpr int32_t InstanceInUse = 9992;
inline constexpr int32_t WrongParameter = 9993;
inline constexpr int32_t NotConnected = 9994;
inline constexpr int32_t NoDeviceAnswer = 9995;
inline constexpr int32_t LineTooLong = 9996;
inline constexpr int32_t Timeout = 9997;
inline constexpr int32_t ReadFailed = 9998;
inline constexpr int32_t FramingError = 9999;
inline constexpr int32_t OverrunError = 10000;
inline constexpr int32_t QueueOverflow = 10001;
inline constexpr int32_t ParityError = 10002;
inline constexpr int32_t TransmitQueueFull = 10003;
} // namespace SerialCode

enum THookSerialReason : uint8_t {
    HR_SerialClose = 0,
    HR_Connect = 1,
    HR_CanRead = 2,
    HR_CanWrite = 3,
    HR_ReadCount = 4,
    HR_WriteCount = 5,
    HR_Wait = 6,
};

class TBlockSerial;
using THookSerialStatus =
    std::function<void(TBlockSerial* Sender, THookSerialReason Reason, const std::string& Value)>;

class ESerialError : public std::runtime_error {
  public:
    ESerialError(int32_t code, const std::string& description);
    int32_t Code;
    std::string Description;
};

// Modem-line bits (TIOCM layout).
inline constexpr uint32_t ModemDTR = 0x002;
inline constexpr uint32_t ModemRTS = 0x004;
inline constexpr uint32_t ModemCTS = 0x020;
inline constexpr uint32_t ModemCarrier = 0x040;
inline constexpr uint32_t ModemRing = 0x080;
inline constexpr uint32_t ModemDSR = 0x100;

// The longest break SendBreak sends, in ms: the caller waits all of it.
inline constexpr int32_t kLongestBreak = 10000;
// How long SendBreak waits for the output queue to empty first, in ms.
inline constexpr int32_t kBreakDrainWait = 2000;

class TBlockSerial {
  public:
    TBlockSerial();
    virtual ~TBlockSerial();
    TBlockSerial(const TBlockSerial&) = delete;
    TBlockSerial& operator=(const TBlockSerial&) = delete;

    // Properties: plain fields, read and written directly.
    int32_t Tag = 0;
    int32_t Handle = -1;
    std::string LineBuffer;
    bool RaiseExcept = false;
    THookSerialStatus OnStatus;
    bool TestDSR = false;
    bool TestCTS = false;
    int32_t MaxLineLength = 0;
    int32_t DeadlockTimeout = 30000;
    bool LinuxLock = true; // exclusive flock on the open descriptor
    bool ConvertLineEnd = false;
    int32_t AtTimeout = 1000;
    bool InterPacketTimeout = true;
    // How long one SendBuffer may wait in all for the device to take its
    // bytes, in ms (-1: no limit, 0: only what fits at once).
    int32_t SendTimeout = -1;

    // Read-only state.
    int32_t LastError() const { return m_LastError; }
    const std::string& LastErrorDesc() const { return m_LastErrorDesc; }
    const std::string& Device() const { return m_Device; }
    bool InstanceActive() const { return m_InstanceActive; }
    int32_t PortNumber() const { return m_PortNumber; }
    int32_t ReceiveBufferSize() const { return m_ReceiveBufferSize; }
    uint32_t ModemWord() const { return m_ModemWord; }
    int32_t MaxSendBandwidth() const { return m_MaxSendBandwidth; }
    int32_t MaxRecvBandwidth() const { return m_MaxRecvBandwidth; }
    uint32_t NextSend() const { return m_NextSend; }
    uint32_t NextRecv() const { return m_NextRecv; }
    const DCB& LineSettings() const { return m_LineSettings; }
    const termios& TermiosState() const { return m_TermiosState; }

    // The clock must outlive the object; the default is the system clock.
    void SetClock(TSerialClock& Clock) { m_Clock = &Clock; }

    static std::string GetErrorDesc(int32_t Code);

    virtual void SetReceiveBufferSize(int32_t Value);
    // The four line getters read the modem word (ReadModemStatus): false
    // with the errno in LastError where the device has no modem lines.
    virtual bool GetDSR();
    virtual bool GetCTS();
    virtual bool GetCarrier();
    virtual bool GetRing();
    // Each sets one output line; LastError: 0 when the device took it, else
    // the errno (ENOTTY (25) where the device has no modem lines, as a pty).
    // Only a failed read of the lines raises.
    virtual void SetDTR(bool Value);
    virtual void SetRTS(bool Value);
    // The modem lines' state as the device reports it, in the Modem* bits:
    // CTS, DSR, Carrier and Ring in, DTR and RTS as they are driven. False,
    // with Lines 0, where the device has no modem lines (a pty, ENOTTY), none
    // is open, or it has hung up: "no lines" is never read as "all off".
    // Does not wait. Leaves LastError, ModemWord and every other field
    // alone and never raises, so a status poll between a read and the
    // check of its result changes nothing.
    virtual bool ReadModemLines(uint32_t& Lines);
    // Raises (Value true) or lowers the output lines in Lines, ModemDTR
    // and/or ModemRTS; the other lines stay as they are. Returns true when
    // the device took it. LastError: 0, or the errno (ENOTTY (25) where the
    // device has no modem lines, EIO once it hung up, EBADF (9) with none
    // open); EINVAL (22), with nothing asked of the device, for an empty
    // Lines or one with other bits. Leaves ModemWord alone. Does not wait.
    virtual bool SetModemLines(uint32_t Lines, bool Value);
    // Holds the line at break (space) for Duration ms, 1 to kLongestBreak,
    // through the clock's sleep, so the caller waits that long. First waits
    // up to kBreakDrainWait ms for the output queue to empty, as the kernel
    // starts a break only then. LastError: 0 when the device took it, else
    // the errno it gave (ENOTTY, EINVAL, EOPNOTSUPP or EPIPE from a driver
    // that cannot send one, ENOTTY (25) for a non-tty, EBADF (9) with none
    // open, EIO once hung up); 9997, with no break sent, when the queue did
    // not empty in time (flow control holding it); EINVAL (22), with no
    // break sent, for a Duration out of range. A driver with no break
    // control at all, as a pty, is reported as success: the kernel says so.
    virtual void SendBreak(int32_t Duration);
    virtual void DoStatus(THookSerialReason Reason, const std::string& Value);
    virtual void ParsePortNumber(const std::string& Name);
    virtual bool SendPrecheckFails();
    virtual bool TestControlLines();
    virtual void SettingsToTermios(const DCB& Settings, termios& Attributes);
    virtual void TermiosToSettings(const termios& Attributes, DCB& Settings);
    // Interval is what the previous transfer set (Next minus its start);
    // it bounds the wait when the tick went backwards.
    virtual void LimitBandwidth(int32_t Length, int32_t Limit, uint32_t& Next, uint32_t& Interval);
    virtual void SetBandwidth(int32_t Value);
    // Discards both queues, lowers RTS and DTR and closes the device; safe
    // with none open and twice. LastError: 0 (a failure of the close itself
    // is not reported: the descriptor is gone either way). Does not wait.
    virtual void ClosePort();
    // Sets speed and frame in one request (ApplySettings): Parity 'N', 'O',
    // 'E', 'M' or 'S', Stop 0 for one stop bit, 2 for two; a speed without a
    // kernel code goes through termios2. LastError: 0 when the device took
    // the request (a driver may still run another speed: read it back with
    // ReadSettings), else the errno (EBADF (9) with none open, ENOTTY (25)
    // for a non-tty, EINVAL (22) for what the driver refuses, EIO once hung
    // up). Does not wait.
    virtual void Configure(int32_t Baud, int32_t Bits, char Parity, int32_t Stop, bool Softflow,
                           bool Hardflow);
    // Opens the device non-blocking and without taking it as controlling
    // tty, takes the lock when LinuxLock is on, switches echo off and raises
    // RTS and DTR (which resets many boards). LastError: 0; the errno of the
    // open (ENOENT (2), EACCES (13), EBUSY (16), ENXIO ...); 9991 when
    // another program holds the lock; 9992 when this object has a device
    // open; 9995 when TestDSR/TestCTS found the line down. Does not wait.
    virtual void Connect(const std::string& Name);
    // Applies LineSettings() to the device. LastError as for Configure.
    virtual void ApplySettings();
    // Reads the device's settings into TermiosState() and LineSettings().
    // LastError: 0, or the errno (EBADF (9) with none open, ENOTTY (25) for
    // a non-tty, EIO once hung up). Does not wait.
    virtual void ReadSettings();

    // Writes Length bytes, going on after short writes and signals, until all
    // are out, a write fails, or SendTimeout ends the waits for room. Returns
    // the bytes that went out (never -1). LastError: 0 only when all went
    // out; 9997 when the bound ended it; the errno otherwise (EIO once the
    // device hung up); 22 for a SendTimeout below -1 (nothing sent). The
    // bandwidth limiter's pause comes before and is not counted. Reports
    // HR_WriteCount with the returned count.
    virtual int32_t SendBuffer(const void* Data, int32_t Length);
    // SendBuffer of the string's bytes.
    virtual void SendString(const std::string& Data);
    // Reads up to Length bytes, waiting without limit for the first one (a
    // signal does not end the wait). Returns the bytes read; -1 with the
    // errno when the read failed, EIO when the device hung up (end of input).
    virtual int32_t ReceiveBuffer(void* Buffer, int32_t Length);
    // Collects Length bytes from packets (LineBuffer first). With
    // InterPacketTimeout each packet may take Timeout, else the whole call
    // may. Returns the bytes stored; bytes beyond Length stay in LineBuffer.
    // LastError: 0 when all came, 9997 when the time ran out, EIO etc. when
    // the device hung up, 22 for an invalid timeout.
    virtual int32_t ReceiveBufferTimeout(void* Buffer, int32_t Length, int32_t Timeout);
    // LineBuffer if it holds bytes, else the bytes the kernel holds, waiting
    // up to Timeout for some if none. Never blocks in the read itself: bytes
    // another reader took between the count and the read mean nothing was
    // read. LastError: 0 with bytes; 9997 with none when the time ran out;
    // the errno (EIO, ENXIO, ENODEV) when the device is gone, whatever the
    // timeout; 22 for an invalid timeout.
    virtual std::string ReceivePacket(int32_t Timeout);
    // What is there now, LineBuffer first, up to Length bytes into Buffer;
    // never waits and allocates nothing, for a reader called per packet.
    // Returns the bytes read. LastError: 0, also with none there; the errno
    // (EIO, ENXIO, ENODEV) when the device is gone; 22 for a Length below 1.
    // The bandwidth limiter's pause comes after the read. Reports
    // HR_ReadCount when the kernel was read.
    virtual int32_t ReceiveAvailable(void* Buffer, int32_t Length);
    // Bytes in the kernel's input queue; 0 with the errno on failure (EIO
    // once the device hung up). Does not wait.
    virtual int32_t BytesWaiting();
    // LineBuffer's size if it holds bytes, else BytesWaiting().
    virtual int32_t BytesAvailable();
    // Bytes written but not yet sent on the line (0 on failure): closing
    // discards them, so a caller that wants them sent waits for 0 first.
    virtual int32_t BytesUnsent();
    // Waits, without limit, until the driver has sent the output queue.
    virtual void DrainOutput();
    // Discards both kernel queues and LineBuffer. Does not wait.
    virtual void PurgeBuffers();
    // True when input (or a hang-up) is there within Timeout. False with
    // LastError 0 when the time ran out, EBADF (9) without a descriptor, 22
    // for an invalid timeout.
    virtual bool WaitReadable(int32_t Timeout);
    // As WaitReadable, for room in the output queue.
    virtual bool WaitWritable(int32_t Timeout);
    // True at once if LineBuffer holds bytes, else WaitReadable(Timeout).
    virtual bool ReadableOrBuffered(int32_t Timeout);
    virtual uint32_t ReadModemStatus();
    virtual int32_t CheckResult(int32_t Value);
    virtual void CheckException();
    virtual void SetError(int32_t Code);
    virtual void RaiseError(int32_t Code);
    // True when the device has hung up (e.g. unplugged) or none is open.
    // Waits up to Timeout ms (-1: no limit) for input or a hang-up first;
    // input ends the wait with false. Leaves LastError alone, so a timeout
    // below -1 only looks without waiting.
    virtual bool LineHungUp(int32_t Timeout = 0);

  protected:
    // The byte count of one kernel queue (FIONREAD, TIOCOUTQ), 0 on failure.
    int32_t QueueCount(unsigned long Request);
    void SetModemLine(uint32_t Line, bool Value);
    bool WaitReady(int32_t Timeout, short Events, THookSerialReason Reason);
    // Records a read's result (bytes, or -1 with errno) and reports it.
    int32_t ReportRead(int32_t Result);

    std::string m_Device;
    int32_t m_LastError = 0;
    std::string m_LastErrorDesc;
    int32_t m_ReceiveBufferSize = 4096;
    uint32_t m_ModemWord = 0;
    bool m_RTSToggle = false;
    bool m_InstanceActive = false;
    int32_t m_MaxSendBandwidth = 0;
    uint32_t m_NextSend = 0;
    uint32_t m_SendInterval = 0;
    int32_t m_MaxRecvBandwidth = 0;
    uint32_t m_NextRecv = 0;
    uint32_t m_RecvInterval = 0;
    int32_t m_PortNumber = -1;
    DCB m_LineSettings{};
    termios m_TermiosState{};
    TSerialClock* m_Clock = &TSystemClock::Instance();
};
