// Every result code the ports produce maps to the fault the user is told
// about; a code missing here would change what a connect, a read or a line
// control says.
#include "SerialFault.h"
#include "BlockSerial.h"
#include "ErrorText.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

struct CodeFault {
    int32_t Code;
    TSerialFault Fault;
};

class SerialFaultTable : public testing::TestWithParam<CodeFault> {};

TEST_P(SerialFaultTable, ClassifiesTheCode) {
    EXPECT_EQ(SerialFaultName(ClassifySerialError(GetParam().Code)),
              std::string(SerialFaultName(GetParam().Fault)))
        << GetParam().Code << " " << SerialErrorText(GetParam().Code);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, SerialFaultTable,
    testing::Values(
        CodeFault{0, TSerialFault::None}, CodeFault{SerialCode::Timeout, TSerialFault::Timeout},
        CodeFault{ETIMEDOUT, TSerialFault::Timeout},
        // An unplugged adapter: reads, line requests, the reopen.
        CodeFault{EIO, TSerialFault::DeviceGone}, CodeFault{ENXIO, TSerialFault::DeviceGone},
        CodeFault{ENODEV, TSerialFault::DeviceGone}, CodeFault{ENOENT, TSerialFault::DeviceGone},
        // A network link whose peer went away.
        CodeFault{EPIPE, TSerialFault::DeviceGone}, CodeFault{ECONNRESET, TSerialFault::DeviceGone},
        // udev has not set the new node's group yet.
        CodeFault{EACCES, TSerialFault::NoPermission}, CodeFault{EPERM, TSerialFault::NoPermission},
        // A modem manager or brltty holds it for a moment.
        CodeFault{EBUSY, TSerialFault::Busy}, CodeFault{SerialCode::PortOwned, TSerialFault::Busy},
        CodeFault{EAGAIN, TSerialFault::Busy},
        // DTR on a pty or a CDC device without lines.
        CodeFault{ENOTTY, TSerialFault::NoModemLines}, CodeFault{EINVAL, TSerialFault::Refused},
        CodeFault{EOPNOTSUPP, TSerialFault::Refused},
        CodeFault{SerialCode::WrongParameter, TSerialFault::Refused},
        CodeFault{ENOSPC, TSerialFault::Other},
        CodeFault{SerialCode::FramingError, TSerialFault::Other},
        CodeFault{-1, TSerialFault::Other}));

// No code gives a null or empty name, whatever it is.
TEST(SerialFault, EveryCodeHasAName) {
    for (int32_t code = -2; code < 10010; ++code) {
        const char* name = SerialFaultName(ClassifySerialError(code));
        ASSERT_NE(name, nullptr) << code;
        EXPECT_NE(std::string(name), "") << code;
    }
}

} // namespace
