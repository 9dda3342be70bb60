// Long work in the window: the copy of a Save or an Import runs on a thread of its own while the
// window goes on repainting. When it is not done after half a second an application-modal
// progress box shows (KiB copied) with a Cancel; closing the window asks to stop the work first,
// and the end of the session (a termination signal, the session manager) stops it and waits.
#pragma once

#include <functional>

#include "framework/long_work.h"

class QtLongWorkRunner : public LongWorkRunner {
 public:
  bool Run(LongWorkKind kind, uint64_t totalBytes, const std::function<void()>& work) override;
};

// How long work runs before its progress box shows, and how often the box hears of it.
inline constexpr int kProgressBoxDelayMs = 500;
inline constexpr int kProgressUpdateMs = 50;

// Test seam: while set, answers the question a close of the window during the work asks (true:
// stop the work) instead of showing it.
void SetStopWorkQuestionHookForTesting(std::function<bool(LongWorkKind)> hook);
