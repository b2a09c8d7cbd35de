#pragma once
// A device the test scripts, behind the port interface, and a device tree
// it edits: what an adapter does on each path, with no pty and no clock but
// the test's own.

#include "DeviceTree.h"
#include "PortLink.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct FakeDevice {
    using Clock = std::chrono::steady_clock;
    Clock::time_point Now{std::chrono::hours(1)};

    std::deque<int32_t> OpenFailures; // the next opens fail with these codes
    int Opens = 0;
    int OpenSteps = 0;            // a network kind: FinishOpen calls until it is open
    int32_t ConfigureFailure = 0; // every Configure fails with it (0: none)
    // What the driver makes of a request: a driver that keeps its old speed.
    std::function<TLineSettings(const TLineSettings& asked, const TLineSettings& before)> Driver =
        [](const TLineSettings& asked, const TLineSettings&) { return asked; };
    TLineSettings Line;
    std::string Input;            // waiting to be read
    bool HungUp = false;          // unplugged: reads fail with EIO
    size_t Room = SIZE_MAX;       // bytes the device takes now
    std::string Output;           // what went out
    int32_t Unsent = 0;           // the kernel's output queue
    std::vector<std::string> Log; // breaks and closes, in order
    bool Open = false;
    bool LineChanged = false; // a port server's answer changed the line
};

class FakeLink : public TPortLink {
  public:
    explicit FakeLink(FakeDevice& device) : Device(device) {}
    ~FakeLink() override { Close(); }

    TOpenResult Open(const std::string& address) override {
        Path = address;
        ++Device.Opens;
        if (!Device.OpenFailures.empty()) {
            Error = Device.OpenFailures.front();
            Device.OpenFailures.pop_front();
            return TOpenResult::Failed;
        }
        Error = 0;
        if (Device.OpenSteps > 0)
            return TOpenResult::InProgress;
        Device.Open = IsOpenNow = true;
        Device.HungUp = false;
        return TOpenResult::Open;
    }
    TOpenResult FinishOpen() override {
        if (Device.OpenSteps > 0 && --Device.OpenSteps > 0)
            return TOpenResult::InProgress;
        Device.Open = IsOpenNow = true;
        return TOpenResult::Open;
    }
    bool IsOpen() const override { return IsOpenNow; }
    const std::string& Address() const override { return Path; }
    int Descriptor() const override { return -1; } // the test calls the steps itself
    std::optional<TLineSettings> Configure(const TLineSettings& wanted) override {
        if (Device.ConfigureFailure != 0) {
            Error = Device.ConfigureFailure;
            return std::nullopt;
        }
        Device.Line = Device.Driver(wanted, Device.Line);
        Error = 0;
        return Device.Line;
    }
    bool TakeLineChange() override { return std::exchange(Device.LineChanged, false); }
    std::optional<TLineSettings> ReadLine() override { return Device.Line; }
    std::string Read() override {
        if (Device.HungUp) {
            Error = 5; // EIO
            return {};
        }
        Error = 0;
        std::string bytes;
        bytes.swap(Device.Input);
        return bytes;
    }
    // Time passes while nothing comes.
    bool WaitReadable(int32_t milliseconds) override {
        if (Device.HungUp || !Device.Input.empty())
            return true;
        Device.Now += std::chrono::milliseconds(milliseconds);
        return false;
    }
    size_t Write(const char* bytes, size_t size) override {
        if (Device.HungUp) {
            Error = 5;
            return 0;
        }
        const size_t taken = std::min(size, Device.Room);
        Device.Room -= taken;
        Device.Output.append(bytes, taken);
        Error = 0;
        return taken;
    }
    int32_t BytesUnsent() override { return Device.Unsent > 0 ? Device.Unsent-- : 0; }
    bool ModemLines(uint32_t&) override { return false; }
    bool SetModemLines(uint32_t, bool) override {
        Error = 25;
        return false;
    }
    bool SetBreak(bool on) override {
        Device.Log.push_back(on ? "break on" : "break off");
        Error = 0;
        return true;
    }
    void Close() override {
        if (IsOpenNow)
            Device.Log.push_back("close");
        IsOpenNow = Device.Open = false;
    }
    int32_t LastError() const override { return Error; }
    std::string LastErrorText() const override;

  private:
    FakeDevice& Device;
    std::string Path;
    bool IsOpenNow = false;
    int32_t Error = 0;
};

// Nodes by path: who each adapter is and which plug-in.
class FakeTree : public TDeviceTree {
  public:
    struct Node {
        TAdapterIdentity Identity;
        std::string Enumeration;
    };
    std::map<std::string, Node> Nodes;

    void Plug(const std::string& path, const std::string& byId, const std::string& enumeration) {
        Nodes[path] = Node{TAdapterIdentity{path, byId, ""}, enumeration};
    }
    void Unplug(const std::string& path) { Nodes.erase(path); }

    TAdapterIdentity Identify(const std::string& path) override {
        const auto found = Nodes.find(path);
        return found == Nodes.end() ? TAdapterIdentity{path, "", ""} : found->second.Identity;
    }
    std::vector<TAdapterIdentity> Present() override {
        std::vector<TAdapterIdentity> present;
        for (const auto& [path, node] : Nodes)
            present.push_back(node.Identity);
        return present;
    }
    std::string Enumeration(const std::string& path) override {
        const auto found = Nodes.find(path);
        return found == Nodes.end() ? std::string() : found->second.Enumeration;
    }
};
