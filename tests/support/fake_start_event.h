#pragma once
// A start event for tests: records every signal; `exists` decides the answer.

#include <string>
#include <vector>

#include "platform/start_event.h"

namespace sr::platform {

class FakeStartEvent final : public StartEvent {
public:
    bool signal(const std::string& name) override {
        signalled.push_back(name);
        return exists;
    }

    bool exists = true;
    std::vector<std::string> signalled;  // names, one entry per call
};

}  // namespace sr::platform
