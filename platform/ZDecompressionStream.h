#pragma once
// A zlib decompression stream (RFC 1950: two-byte header, 15-bit window,
// checksum trailer) reading from bytes held in memory.
#include <cstddef>
#include <stdexcept>
#include <string>

struct z_stream_s;

namespace platform {

// A corrupt or truncated zlib stream.
class EZDecompressionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TZDecompressionStream {
 public:
  // Source is not copied: it must outlive the stream.
  explicit TZDecompressionStream(const std::string& Source);
  ~TZDecompressionStream();
  TZDecompressionStream(const TZDecompressionStream&) = delete;
  TZDecompressionStream& operator=(const TZDecompressionStream&) = delete;

  // Up to Count inflated bytes into Buffer; 0 once the stream has ended.
  // Throws EZDecompressionError when the data is not a valid zlib stream or
  // ends before the stream does. Bytes after the stream's end are ignored.
  size_t Read(void* Buffer, size_t Count);

 private:
  z_stream_s* Stream;
  bool Ended = false;
};

}  // namespace platform
