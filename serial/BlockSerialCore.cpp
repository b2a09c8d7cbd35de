// Construction, result codes and status reports.
#include "BlockSerial.h"

#include "ErrorText.h"

#include <cerrno>
#include <cstdio>

namespace {
std::string CommunicationErrorMessage(int32_t code, const std::string& description) {
    // Only the prefix is formatted here, at most 34 bytes with an 11-character code; the
    // description is appended outside the buffer, so it is never cut.
    char message[64];
    std::snprintf(message, sizeof message, "Communication error %d: ", code);
    return message + description;
}
} // namespace

ESerialError::ESerialError(int32_t code, const std::string& description)
    : std::runtime_error(CommunicationErrorMessage(code, description)), Code(code),
      Description(description) {}

TBlockSerial::TBlockSerial() {
    // The code is already 0, but the empty text gets past SetError's early return, so the
    // description is looked up.
    SetError(SerialCode::Ok);
}

std::string TBlockSerial::GetErrorDesc(int32_t Code) {
    return SerialErrorText(Code);
}

// Records without raising, so callers can tidy up before CheckException. A byte count such as 12
// gives code 0.
int32_t TBlockSerial::CheckResult(int32_t Value) {
    // Only -1 is a failed request; read errno before anything can change it.
    const int32_t code = Value == -1 ? errno : 0;
    SetError(code);
    return m_LastError;
}

void TBlockSerial::CheckException() {
    if (RaiseExcept && m_LastError != 0)
        throw ESerialError(m_LastError, GetErrorDesc(m_LastError));
}

void TBlockSerial::SetError(int32_t Code) {
    // Most calls repeat the last code: its text is there already.
    if (Code == m_LastError && !m_LastErrorDesc.empty())
        return;
    m_LastError = Code;
    m_LastErrorDesc = GetErrorDesc(Code);
}

// With RaiseExcept off this returns normally, so the caller must still leave by itself.
void TBlockSerial::RaiseError(int32_t Code) {
    SetError(Code);
    CheckException();
}

void TBlockSerial::DoStatus(THookSerialReason Reason, const std::string& Value) {
    if (OnStatus)
        OnStatus(this, Reason, Value);
}

void TBlockSerial::SetReceiveBufferSize(int32_t Value) {
    m_ReceiveBufferSize = Value;
}

void TBlockSerial::SetBandwidth(int32_t Value) {
    m_MaxSendBandwidth = Value;
    m_MaxRecvBandwidth = Value;
}

bool TBlockSerial::SendPrecheckFails() {
    if (!m_InstanceActive) {
        RaiseError(SerialCode::NotConnected);
        return true;
    }
    if (!TestControlLines()) {
        // Replaces any errno the line check recorded; with RaiseExcept on, a failed read of the
        // lines has already thrown that errno.
        RaiseError(SerialCode::NoDeviceAnswer);
        return true;
    }
    return false;
}
