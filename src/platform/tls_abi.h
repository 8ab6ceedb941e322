#pragma once
// The boundary between the program and its TLS module (loaded with dlopen at the first secure
// session). Plain C types only: the module and the program each carry their own C++ runtime,
// so no C++ object crosses this line. The module's one exported symbol is pellux_tls_entry.
#include <stddef.h>

extern "C" {

/// Raised whenever a struct or a function below changes shape.
inline constexpr unsigned kPelluxTlsAbiVersion = 1;
inline constexpr const char* kPelluxTlsEntryName = "pellux_tls_entry";

struct pellux_tls_context;  ///< trust settings shared by every connection of a session
struct pellux_tls_link;     ///< one TLS connection over one socket

/// The result of one step of a handshake, read, write or shutdown.
enum pellux_tls_step {
  PELLUX_TLS_DONE = 0,
  PELLUX_TLS_WANT_READ = 1,   ///< call again when the socket is readable
  PELLUX_TLS_WANT_WRITE = 2,  ///< call again when the socket is writable
  PELLUX_TLS_CLOSED = 3,      ///< the peer ended the TLS stream with close_notify
  PELLUX_TLS_FAILED = 4,      ///< see pellux_tls_report.reason
};

/// How the server's certificate was accepted.
enum pellux_tls_acceptance {
  PELLUX_TLS_TRUST_STORE = 0,  ///< chain and name checked against the system's trust store
  PELLUX_TLS_CA_FILE = 1,      ///< chain and name checked against the given CA bundle
  PELLUX_TLS_PINNED = 2,       ///< the certificate's SHA-256 fingerprint matched the pin
  PELLUX_TLS_UNVERIFIED = 3,   ///< not checked at all (verification switched off)
};

struct pellux_tls_trust {
  const char* ca_file;       ///< PEM bundle to trust instead of the system's store, or NULL
  const unsigned char* pin;  ///< 32 bytes of SHA-256 to accept exactly, or NULL
  int verify;                ///< 0: accept any certificate
};

enum { PELLUX_TLS_TEXT_MAX = 256 };

struct pellux_tls_report {
  char protocol[32];                 ///< "TLSv1.3"
  char cipher[96];                   ///< "TLS_AES_256_GCM_SHA384"
  char fingerprint[100];             ///< "AB:CD:..." of the server's certificate, or ""
  char reason[PELLUX_TLS_TEXT_MAX];  ///< why the last step failed, in words, or ""
  int acceptance;                    ///< enum pellux_tls_acceptance
  int resumed;                       ///< 1 when the handshake resumed an earlier session
};

struct pellux_tls_api {
  unsigned abi_version;
  /// NULL with the reason in `error` when the trust settings cannot be used.
  pellux_tls_context* (*context_new)(const pellux_tls_trust* trust, char* error, size_t size);
  void (*context_free)(pellux_tls_context* context);
  /// A client link over a connected socket. `host` (a name or an address literal, without
  /// brackets) is what the certificate must name. `keep_sessions`: remember the newest session
  /// the server issues on this link (the control connection). `resume_from`: offer that link's
  /// newest session (a data connection), and hand it the sessions issued here, or NULL.
  pellux_tls_link* (*link_new)(pellux_tls_context* context, int socket, const char* host,
                               int keep_sessions, pellux_tls_link* resume_from);
  void (*link_free)(pellux_tls_link* link);
  int (*handshake)(pellux_tls_link* link);  ///< enum pellux_tls_step
  void (*report)(const pellux_tls_link* link, pellux_tls_report* out);
  /// Bytes written (> 0), or -1 with *step telling to wait or that it failed.
  long (*write)(pellux_tls_link* link, const char* data, size_t length, int* step);
  /// Bytes read (> 0); 0 with *step PELLUX_TLS_CLOSED; -1 with *step telling to wait or that it
  /// failed (a stream cut without close_notify fails).
  long (*read)(pellux_tls_link* link, char* buffer, size_t capacity, int* step);
  /// Decrypted bytes ready to read without touching the socket.
  size_t (*pending)(const pellux_tls_link* link);
  /// Sends close_notify, then reads until the peer's close_notify or end of stream.
  int (*shutdown)(pellux_tls_link* link);  ///< enum pellux_tls_step
  /// 1 when the socket is in blocking mode. Reads never block either way: the module reads
  /// what is there, and the caller waits.
  int (*socket_blocking)(int socket);
};

typedef const pellux_tls_api* (*pellux_tls_entry_function)(unsigned abi_version);
}
