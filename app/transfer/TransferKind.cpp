#include "TransferKind.h"

std::string ProtocolName(TTransferProtocol protocol) {
    switch (protocol) {
    case TTransferProtocol::Xmodem:
        return "XMODEM";
    case TTransferProtocol::Ymodem:
        return "YMODEM";
    case TTransferProtocol::Zmodem:
        return "ZMODEM";
    case TTransferProtocol::Raw:
        break;
    }
    return {};
}

// Senders report the bytes sent at -vv; rz reports the size it was told
// at -vvv. XMODEM keeps its classic 128-byte blocks, which every
// bootloader takes; YMODEM sends 1 KiB blocks, as the protocol intends.
std::vector<std::string> ProtocolCommand(TTransferProtocol protocol, TTransferDirection direction,
                                         const std::string& file) {
    const bool send = direction == TTransferDirection::Send;
    switch (protocol) {
    case TTransferProtocol::Xmodem:
        return send ? std::vector<std::string>{"sx", "-vv", "--", file}
                    : std::vector<std::string>{"rx", "-v", "-c", "--", file};
    case TTransferProtocol::Ymodem:
        return send ? std::vector<std::string>{"sb", "-k", "-vv", "--", file}
                    : std::vector<std::string>{"rb", "-v", "-b", "-R"};
    case TTransferProtocol::Zmodem:
        return send ? std::vector<std::string>{"sz", "-vv", "-b", "--", file}
                    : std::vector<std::string>{"rz", "-vvv", "-b", "-R"};
    case TTransferProtocol::Raw:
        break;
    }
    return {};
}

std::string ProtocolCancel() {
    return std::string(10, '\x18') + std::string(10, '\x08');
}
