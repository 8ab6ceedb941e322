#pragma once
// Threads for the parallel sessions of a list run: one function per thread, one lock, and a
// condition to wait on under it. The OS/2 build has none of its own: there a list run keeps to
// one session.
#include <functional>
#include <memory>

namespace pellux::platform {

/// Whether the build runs work on threads of its own.
bool threadsAvailable();

/// A thread running one function; the destructor waits for it to end.
class Thread {
 public:
  /// Starts the body; started() is false when the system refused or the build has no threads.
  explicit Thread(std::function<void()> body);
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  bool started() const { return state_ != nullptr; }

  struct State;

 private:
  std::unique_ptr<State> state_;
};

/// A lock between threads; a build without threads has nothing to lock.
class Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock();
  void unlock();

  struct State;

 private:
  friend class Condition;
  std::unique_ptr<State> state_;
};

/// What threads holding a mutex wait for another to change. A build without threads has no one
/// to wait for.
class Condition {
 public:
  Condition();
  ~Condition();
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;

  /// Releases the mutex, which the caller holds, while it waits; holds it again on return. May
  /// return without a notify: the caller tests what it waits for again.
  void wait(Mutex& mutex);
  /// Wakes every thread waiting.
  void notifyAll();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

/// Holds the mutex while it lives.
class Locked {
 public:
  explicit Locked(Mutex& mutex) : mutex_(mutex) { mutex_.lock(); }
  ~Locked() { mutex_.unlock(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace pellux::platform
