#pragma once
// The lives of the process-wide objects. Start-up builds them in one fixed order before the
// program's entry function and exit destroys them in the reverse order, on one thread; each
// object appends its destruction to the run-time library's exit list right after it is
// built (a function-local static does exactly that).
//
// The record below lists, in order, every object of that order as it comes into being and
// as its destruction begins, so that a check can compare the sequence with the intended
// one. It is plain data with no constructor or destructor: it works from the first static
// initialiser to the last exit action, and reading it at any time is safe.

#include <cstdint>

struct SProcessObjectEvent {
  const char* Name;  // a literal: outlives every exit action
  bool Created;      // true when built, false when its destruction begins
};

// Appends one event; events past the record's capacity are counted but not kept.
void RecordProcessObjectEvent(const char* name, bool created);
// The events kept so far, and how many there were in all.
const SProcessObjectEvent* GetProcessObjectEvents(int32_t& kept, int32_t& total);

// Marks the place of one object in the exit list: built right after the object, so that its
// destruction runs right before the object's.
class CProcessObjectMark {
 public:
  explicit CProcessObjectMark(const char* name) : m_Name(name) { RecordProcessObjectEvent(m_Name, true); }
  ~CProcessObjectMark() { RecordProcessObjectEvent(m_Name, false); }
  CProcessObjectMark(const CProcessObjectMark&) = delete;
  CProcessObjectMark& operator=(const CProcessObjectMark&) = delete;

 private:
  const char* m_Name;
};

// Builds one object through build() (which makes it a function-local static, or asks the
// accessor that does) and marks its place, once per call site.
template <class FBuild>
void BuildProcessObject(const char* name, FBuild build) {
  build();
  static CProcessObjectMark mark(name);
}
