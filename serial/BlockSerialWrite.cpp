// Writing to the device.
#include "BlockSerial.h"

#include <unistd.h>

#include <cerrno>

int32_t TBlockSerial::SendBuffer(const void* Data, int32_t Length) {
    if (SendPrecheckFails())
        return 0;
    LimitBandwidth(Length, m_MaxSendBandwidth, m_NextSend, m_SendInterval);
    if (m_RTSToggle) {
        DrainOutput();
        SetRTS(true);
    }
    const size_t size = Length > 0 ? static_cast<size_t>(Length) : 0;
    ssize_t result;
    do {
        result = write(Handle, Data, size);
    } while (result == -1 && errno == EINTR);
    CheckResult(static_cast<int32_t>(result));
    if (m_RTSToggle) {
        DrainOutput();
        WaitWritable(255);
        SetRTS(false);
    }
    CheckException();
    if (OnStatus)
        DoStatus(HR_WriteCount, std::to_string(result));
    return static_cast<int32_t>(result);
}

void TBlockSerial::SendString(const std::string& Data) {
    SendBuffer(Data.data(), static_cast<int32_t>(Data.size()));
}
