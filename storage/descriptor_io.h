// Whole reads and writes on a descriptor: each retried across interrupted
// calls and short transfers, so that callers see only a full transfer or
// the reason it stopped.

#ifndef REVIEWS_STORAGE_DESCRIPTOR_IO_H_
#define REVIEWS_STORAGE_DESCRIPTOR_IO_H_

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "storage/file_system.h"

// Reads from `fd` into `room` until `size` bytes are in or the file ends;
// the number of bytes read, or -1 with errno set.
ssize_t readFully(const FileSystem& fs, int fd, char* room, std::size_t size);

// Reads at most `size` bytes from `fd` into `bytes`, which then holds what
// was read; 0 on success, otherwise the error number (and `bytes` empty).
int readString(const FileSystem& fs, int fd, std::size_t size,
               std::string& bytes);

// Writes all of `data`; 0 on success, otherwise the error number.
int writeAll(const FileSystem& fs, int fd, std::string_view data);

#endif  // REVIEWS_STORAGE_DESCRIPTOR_IO_H_
