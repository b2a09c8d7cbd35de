#pragma once
// Serves the event loop, where the window's connection lives, until the
// connection has ended. Sleeps between events, so a benchmark that measures
// the window's CPU does not measure its own wait.

#include <chrono>

class TConnection;

// False if `limit` passed first.
bool ServeUntilEnded(TConnection& connection, std::chrono::seconds limit);
