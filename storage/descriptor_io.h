// Whole reads and writes on a descriptor: each retried across interrupted
// calls and short transfers, so that callers see only a full transfer or
// why it stopped, as a status naming the file as messages do.

#ifndef REVIEWS_STORAGE_DESCRIPTOR_IO_H_
#define REVIEWS_STORAGE_DESCRIPTOR_IO_H_

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "core/status.h"
#include "storage/file_system.h"

// Reads from `fd` into `room` until `size` bytes are in or the file ends;
// `got` gets how many were read.
Status readFully(const FileSystem& fs, int fd, char* room, std::size_t size,
                 const std::string& file, std::size_t& got);

// Writes all of `data`.
Status writeAll(const FileSystem& fs, int fd, std::string_view data,
                const std::string& file);

// The same for the journal, by its error number: 0, or -1 with errno set
// for readFully.

ssize_t readFully(const FileSystem& fs, int fd, char* room, std::size_t size);
// The same from byte `offset` of the file on, its offset left as it was.
ssize_t readFullyAt(const FileSystem& fs, int fd, char* room, std::size_t size,
                    off_t offset);

// Reads at most `size` bytes from `fd` into `bytes`, which then holds what
// was read (empty on failure).
int readString(const FileSystem& fs, int fd, std::size_t size,
               std::string& bytes);

int writeAll(const FileSystem& fs, int fd, std::string_view data);

#endif  // REVIEWS_STORAGE_DESCRIPTOR_IO_H_
