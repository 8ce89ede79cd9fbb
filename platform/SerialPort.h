// A serial line over POSIX termios, in raw mode (no line editing, echo or CR/LF translation). One
// thread may receive while another sends; Close may come from either. Time-outs are in milliseconds.
#pragma once

#include <atomic>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace quindral {

class TSerialPort {
public:
    // Error codes beyond errno values; 0 is no error.
    static constexpr int ErrTimeout = 10001;
    static constexpr int ErrFrame = 10002;
    static constexpr int ErrOverrun = 10003;
    static constexpr int ErrRxOverflow = 10004;
    static constexpr int ErrParity = 10005;
    static constexpr int ErrTxFull = 10006;
    static constexpr int ErrPortNotOpen = 10007;
    static constexpr int ErrHangUp = 10008; // the other end went away (adapter unplugged, pty master closed)

    TSerialPort() = default;
    ~TSerialPort();
    TSerialPort(const TSerialPort&) = delete;
    TSerialPort& operator=(const TSerialPort&) = delete;

    bool Open(const std::string& path);
    // parity: 'N', 'E' or 'O'. Any speed the driver accepts, standard or not.
    bool Config(int baud, int dataBits, char parity, int stopBits, bool softFlow, bool hardFlow);
    // Sends all of text within timeoutMs; returns 0 or an error code (does not touch LastError).
    int SendString(std::string_view text, int timeoutMs = 1000);
    // Bytes waiting to be received, or -1 (LastError says why).
    int WaitingData();
    // Receives up to len bytes, waiting at most timeoutMs for the first (< 0: without limit); returns
    // the count (0 on time-out or error, LastError says which). A readable wakeFd (>= 0) ends the wait
    // early with nothing.
    int RecvBuffer(char* buffer, int len, int timeoutMs, int wakeFd = -1);
    void Close();
    bool IsOpen() const { return FFd.load() >= 0; }
    // The last error of Open, Config, WaitingData or RecvBuffer.
    int LastError() const { return FLastError.load(); }

    // Errors a receiving loop rides over: they do not mean the line is gone.
    static bool IsTransientError(int code);

private:
    std::shared_mutex FLock; // shared while using the descriptor, exclusive to close it
    std::atomic<int> FFd{-1};
    std::atomic<int> FLastError{0};
};

// Sets a speed on an open descriptor, using the driver's arbitrary-rate interface when the speed is
// not one of the standard ones. Returns 0 or errno.
int SetSerialSpeed(int fd, int baud);

} // namespace quindral
