#pragma once
// The address the platform sends the seller's browser back to after authorizing: a listener on
// 127.0.0.1 at a free port that takes the code from the first request to /callback whose state
// is the one sent and that carries a code. Any other request gets an error page and the listener
// goes on; every connection is served on its own, so no local process can hold the login up.

#include <functional>
#include <string>

namespace delist {

class LoopbackRedirect {
  public:
    LoopbackRedirect();  // binds 127.0.0.1 at a free port; ok() false when it cannot
    ~LoopbackRedirect();
    LoopbackRedirect(const LoopbackRedirect&) = delete;
    LoopbackRedirect& operator=(const LoopbackRedirect&) = delete;

    bool ok() const { return socket_ >= 0; }
    int port() const { return port_; }
    // "http://127.0.0.1:<port>/callback"
    std::string redirect_uri() const;

    struct Result {
        std::string code;   // set when the platform sent a code with the expected state
        std::string error;  // otherwise why not: the time-out, with the last callback refused
    };
    // Serves requests until the callback with the state and a code arrives or timeout_ms pass,
    // or, when given, until stopped() holds (asked a few times a second).
    Result wait(const std::string& state, int timeout_ms,
                const std::function<bool()>& stopped = nullptr);

  private:
    int socket_ = -1;
    int port_ = 0;
};

}  // namespace delist
