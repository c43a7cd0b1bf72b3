#pragma once
// The running recording (private to the module).
namespace tavro::stt {

struct Recording {
    virtual ~Recording() = default;
};

}  // namespace tavro::stt
