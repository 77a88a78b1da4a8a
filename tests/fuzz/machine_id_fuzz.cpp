// Arbitrary identity bytes through the identifier derivation. Every identity,
// and every 64-bit hash, must give five groups of three letters of
// MachineIdLetters joined by '-'.
#include "app/machine_id.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

void Require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

void RequireWellFormed(const std::string& id)
{
    Require(id.size() == MachineIdTemplate.size());
    for (std::size_t i = 0; i < id.size(); ++i) {
        if (MachineIdTemplate[i] == '-') {
            Require(id[i] == '-');
        } else {
            Require(MachineIdLetters.find(id[i]) != std::string_view::npos);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Exactly the input's bytes on the heap, so that any overread is caught.
    const auto block = std::make_unique<char[]>(size);
    if (size != 0) {
        std::memcpy(block.get(), data, size);
    }
    const std::string_view identity(block.get(), size);

    const std::uint64_t hash = HashIdentity(identity);
    Require(hash == HashBytes(identity.data(), identity.data() + identity.size(), HashInitialValue));
    const std::string id = FormatMachineId(hash);
    RequireWellFormed(id);
    Require(id == FormatMachineId(HashIdentity(identity)));

    // The first eight bytes as a hash of their own: every 64-bit value counts.
    std::uint64_t raw = 0;
    std::memcpy(&raw, block.get(), std::min(size, sizeof raw));
    RequireWellFormed(FormatMachineId(raw));

    // The shuffle only reorders.
    std::string shuffled = ShuffleDigits(identity);
    std::string original(identity);
    std::sort(shuffled.begin(), shuffled.end());
    std::sort(original.begin(), original.end());
    Require(shuffled == original);
    return 0;
}
