#pragma once
// What a transfer is: a file's bytes as they are, or a protocol run by a
// program of Debian's lrzsz, and which way it goes.

#include <string>
#include <vector>

enum class TTransferProtocol { Raw, Xmodem, Ymodem, Zmodem };
enum class TTransferDirection { Send, Receive };

// "XMODEM", "YMODEM", "ZMODEM"; empty for Raw.
std::string ProtocolName(TTransferProtocol protocol);

// The lrzsz program and its arguments. `file` is the file to send, or the
// name an XMODEM receive writes; it goes after "--", so no name can become
// an option. Empty for Raw.
std::vector<std::string> ProtocolCommand(TTransferProtocol protocol, TTransferDirection direction,
                                         const std::string& file);

// The Debian package that brings the programs.
inline constexpr const char* ProtocolPackage = "lrzsz";

// Sent to end a protocol at once, as lrzsz itself does: ten CAN, then as
// many backspaces to erase them from a terminal that shows them.
std::string ProtocolCancel();
