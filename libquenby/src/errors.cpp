// Codes and words of every failure the interface returns.

#include <string>

#include "libquenby/src/handles.h"

namespace quenby::capi {

namespace {

// One message for each thread, so a failure on one thread cannot replace the words another is
// about to read.
thread_local std::string t_message;

}  // namespace

// The code is the negated kind: kind 3 returns -3, QUENBY_E_BLOCK. A Failure that is ok clears the
// message and returns 0.
int Fail(const Failure& failure) {
  if (failure.ok()) return Ok();
  t_message = failure.Describe();
  return -static_cast<int>(failure.kind);
}

int Misuse(int code, const char* words) {
  t_message = words;
  return code;
}

int Ok() {
  t_message.clear();
  return QUENBY_OK;
}

}  // namespace quenby::capi

extern "C" {

const char* quenby_version(void) { return QUENBY_VERSION_STRING; }
int quenby_version_number(void) { return QUENBY_VERSION_NUMBER; }

const char* quenby_kind_name(int code) {
  if (code == QUENBY_OK) return "ok";
  // Codes from -1 to -99 are turned back into kinds by negation, undoing what Fail did; -100 and
  // below are named in the switch.
  if (code < 0 && code > QUENBY_E_NULL) {
    return quenby::FailureKindName(static_cast<quenby::FailureKind>(-code));
  }
  switch (code) {
    case QUENBY_E_NULL: return "null";
    case QUENBY_E_CLOSED: return "closed";
    case QUENBY_E_BUFFER_TOO_SMALL: return "buffer-too-small";
    case QUENBY_E_ARGUMENT: return "argument";
    case QUENBY_E_NO_MEMORY: return "no-memory";
    default: return "unknown";
  }
}

const char* quenby_error_message(void) { return quenby::capi::t_message.c_str(); }

}  // extern "C"
