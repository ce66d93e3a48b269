// Waiting for work another thread does, with a bound so that a fault fails the test
// instead of hanging it.
#pragma once

#include <chrono>
#include <thread>

namespace test {

// Polls done every millisecond for up to the given time; its last answer.
template <class F>
bool WaitFor(F done, int milliseconds = 60000)
{
    for (int i = 0; i < milliseconds; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

}  // namespace test
