#pragma once
// A stand-in for the parts of the OS/2 TCP/IP libraries and runtime library that the OS/2 build
// of the platform layer uses where they differ from BSD and POSIX. Written here from what that
// build needs of them, implemented on POSIX, so the OS/2 variant compiles and runs on Linux.
// Calls that OS/2 has with their BSD and POSIX names and meaning (socket, connect, select,
// send, recv, bind, listen, accept, the name calls, inet_addr, stat, utime, read, write,
// lseek, rmdir, unlink, rename, chdir, access) are used directly and are not repeated here.
#include <cstddef>

namespace os2 {

// ---- Socket library ------------------------------------------------------------------------

// The socket library numbers its errors from 10000 up, after the BSD error numbers.
inline constexpr int SOCBASEERR = 10000;
inline constexpr int SOCEINTR = SOCBASEERR + 4;
inline constexpr int SOCEBADF = SOCBASEERR + 9;
inline constexpr int SOCEINVAL = SOCBASEERR + 22;
inline constexpr int SOCEPIPE = SOCBASEERR + 32;
inline constexpr int SOCEWOULDBLOCK = SOCBASEERR + 35;
inline constexpr int SOCEINPROGRESS = SOCBASEERR + 36;
inline constexpr int SOCENOTSOCK = SOCBASEERR + 38;
inline constexpr int SOCEADDRINUSE = SOCBASEERR + 48;
inline constexpr int SOCENOTCONN = SOCBASEERR + 57;
inline constexpr int SOCECONNRESET = SOCBASEERR + 54;
inline constexpr int SOCETIMEDOUT = SOCBASEERR + 60;
inline constexpr int SOCECONNREFUSED = SOCBASEERR + 61;

/// The error number of the last failed socket call, in the socket library's numbering.
int sock_errno();
/// Closes a socket.
int soclose(int socket);

/// The control call's request that switches non-blocking mode: data points to an int,
/// non-zero for non-blocking.
inline constexpr int FIONBIO = 0x8004667e;
/// The socket library's control call; length is the size of what data points to.
int ioctl(int socket, int request, char* data, int length);

/// The socket library's host identifier: this host's IPv4 address in host byte order, 0 when
/// it has none.
unsigned long gethostid();

// ---- Runtime library -----------------------------------------------------------------------

/// The runtime's longest path, without the terminating zero.
inline constexpr std::size_t kMaxPath = 255;

/// The absolute form of path, "." and ".." resolved; the file need not exist. Null when the
/// result and its terminating zero do not fit in size bytes.
char* _fullpath(char* buffer, const char* path, std::size_t size);

/// Compares without regard to letter case: 0 when equal.
int stricmp(const char* a, const char* b);

/// Sleeps the given number of milliseconds; 0 gives up the rest of the time slice.
unsigned long DosSleep(unsigned long milliseconds);

/// Creates a directory; OS/2 directories have no permission bits.
int mkdir(const char* path);

/// Runs a command through the command shell and returns the command's exit code, -1 when
/// the shell could not be run; with a null command, non-zero when a shell is available.
int system(const char* command);

/// Opens in binary mode, with no line-end translation; the runtime's default would be text.
inline constexpr int O_BINARY = 0x40000000;
/// The runtime's open; flags are the POSIX ones plus O_BINARY.
int open(const char* path, int flags, int mode = 0);

// The runtime's signal numbers: interrupt and termination as on POSIX, and the break key.
inline constexpr int kSigInt = 2;
inline constexpr int kSigTerm = 15;
inline constexpr int kSigBreak = 21;
using SignalHandler = void (*)(int);
/// Registers a handler for a runtime signal number. The handler is called with that number.
SignalHandler signal(int number, SignalHandler handler);
/// Raises a runtime signal number.
int raise(int number);

}  // namespace os2
