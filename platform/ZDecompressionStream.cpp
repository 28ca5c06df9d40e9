#include "platform/ZDecompressionStream.h"

#include <zlib.h>

#include <climits>
#include <new>

namespace platform {

TZDecompressionStream::TZDecompressionStream(const std::string& Source) : Stream(new z_stream()) {
  if (Source.size() > UINT_MAX) {
    delete Stream;
    throw EZDecompressionError("compressed data too large");
  }
  Stream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Source.data()));
  Stream->avail_in = static_cast<uInt>(Source.size());
  if (inflateInit2(Stream, 15) != Z_OK) {
    delete Stream;
    throw EZDecompressionError("zlib initialisation failed");
  }
}

TZDecompressionStream::~TZDecompressionStream() {
  inflateEnd(Stream);
  delete Stream;
}

size_t TZDecompressionStream::Read(void* Buffer, size_t Count) {
  if (Ended || Count == 0) return 0;
  Stream->next_out = static_cast<Bytef*>(Buffer);
  Stream->avail_out = static_cast<uInt>(Count > UINT_MAX ? UINT_MAX : Count);
  const uInt requested = Stream->avail_out;
  while (Stream->avail_out > 0) {
    const int rc = inflate(Stream, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      Ended = true;
      break;
    }
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    if (rc != Z_OK) {
      // Z_BUF_ERROR with input left over cannot happen while output room
      // remains; it means the input ran out before the stream ended.
      throw EZDecompressionError(rc == Z_BUF_ERROR ? "zlib stream truncated"
                                                   : (Stream->msg ? Stream->msg : "zlib data error"));
    }
    if (Stream->avail_in == 0 && Stream->avail_out > 0) {
      // All input consumed without reaching the end of the stream; one more
      // call with no input reports Z_BUF_ERROR, which is the truncation.
      const int again = inflate(Stream, Z_NO_FLUSH);
      if (again == Z_STREAM_END) {
        Ended = true;
        break;
      }
      if (again != Z_OK) throw EZDecompressionError("zlib stream truncated");
    }
  }
  return requested - Stream->avail_out;
}

}  // namespace platform
