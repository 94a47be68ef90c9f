#pragma once
// The player file the benchmarks time the tools on: what a long-running game
// looks like to them, not a column of "Player N". Names of 1 to 30 random
// bytes, letters and code page 437's accented letters, box pieces and
// symbols (0x80 to 0xFF), so that nearly every name goes out as UTF-8 of two
// and three bytes; every number and reserved byte random.
#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace varnholt::bench {

void write_random_players(const std::filesystem::path& file, std::size_t players, std::uint64_t seed = 19);

}  // namespace varnholt::bench
