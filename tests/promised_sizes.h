// The sizes of reading that a user can observe, written here as literals,
// once: the manual page and doc/performance.md state them, and the tests
// place their edges at them. The program's own constants are held to this
// table by the promised_sizes tests, so that a change of either shows as a
// failing test that someone has to edit on purpose.
#ifndef PROMISED_SIZES_H
#define PROMISED_SIZES_H

#include <cstddef>
#include <cstdint>

namespace promised {

// The first bytes of a terminal, or of an input the system will not name,
// which cannot be looked at, are read one at a time.
inline constexpr std::size_t bytes_taken_singly = 64;
// Files and long input are read in blocks of 128 KiB; a message socket
// without a peek offset takes messages of up to a block.
inline constexpr std::size_t read_block_size = 131'072;
// A long run of one kind of byte is taken this many bytes at a time.
inline constexpr std::size_t widest_step = 128;
// The decimal exponent handed to the conversion is clamped to this.
inline constexpr std::int64_t conversion_exponent_limit = 99'999;

}  // namespace promised

#endif
