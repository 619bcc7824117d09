/*
 * Appends records to a dBase table through a memory buffer. The constructor reads the header, lets
 * ParseHeader work out the layout and prepares a blank record. Each record then passes through
 * Begin, Set and Commit, and WriteOut puts full buffers at the offset that written_ gives. The
 * header's count changes in Finish alone, and the destructor closes the file without writing what
 * is still buffered, so a run has to end with Finish.
 */
#include "platform/dbf/bulk_append.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dbf/codec.h"
#include "platform/text/text.h"

namespace platform::dbf {

namespace {

// pwrite may take fewer bytes than asked, so the loop moves on by what was taken. On failure errno
// is left for the caller's message.
bool PwriteAll(int fd, const char* data, size_t size, off_t at) {
    while (size > 0) {
        ssize_t n = ::pwrite(fd, data, size, at);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
        at += n;
    }
    return true;
}

bool PreadAll(int fd, char* data, size_t size, off_t at) {
    while (size > 0) {
        ssize_t n = ::pread(fd, data, size, at);
        // Zero means the end of the file: a short file counts as a failure here.
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
        at += n;
    }
    return true;
}

constexpr size_t kFlushBytes = 4u << 20;

}  // namespace

BulkAppender::BulkAppender(std::string path) : path_(std::move(path)) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) throw EDbfError(path_ + ": cannot open the table: " + std::strerror(errno));
    struct stat st {};
    std::vector<char> head(kHeaderSize);
    if (::fstat(fd_, &st) != 0 || !PreadAll(fd_, head.data(), head.size(), 0)) {
        ::close(fd_);
        throw EDbfError(path_ + ": not a dBase table (the header is cut)");
    }
    // The first read covers just the fixed part. An implausible length is not read again;
    // ParseHeader refuses it below.
    const uint32_t length = HeaderLengthOf(head.data());
    if (length > kHeaderSize && length <= static_cast<uint64_t>(st.st_size)) {
        head.resize(length);
        PreadAll(fd_, head.data(), length, 0);
    }
    Layout layout;
    // The destructor does not run when a constructor throws, so the descriptor is closed by hand.
    try {
        layout = ParseHeader(path_, head, static_cast<uint64_t>(st.st_size));
    } catch (...) {
        ::close(fd_);
        throw;
    }
    fields_ = layout.fields;
    headerLength_ = layout.headerLength;
    recordLength_ = layout.recordLength;
    count_ = written_ = layout.count;
    blank_.assign(recordLength_, ' ');
    BlankRecord(layout, blank_.data());
    record_ = blank_;
    // Commit checks the size after inserting, so the buffer can pass the limit by up to one
    // record.
    buffer_.reserve(kFlushBytes + recordLength_);
}

BulkAppender::~BulkAppender() {
    if (fd_ >= 0) ::close(fd_);
}

int BulkAppender::FieldByName(std::string_view name) const {
    for (size_t i = 0; i < fields_.size(); ++i)
        if (SameText(fields_[i].name, name)) return static_cast<int>(i);
    throw EDbfError(path_ + ": no field " + std::string(name));
}

void BulkAppender::Begin() {
    std::memcpy(record_.data(), blank_.data(), blank_.size());
    begun_ = true;
}

void BulkAppender::Set(int field, const Variant& value) {
    if (!begun_) throw EDbfError(path_ + ": no record begun");
    const FieldInfo& f = fields_.at(static_cast<size_t>(field));
    if (f.dbfType == 'M') {
        if (!value.AsString().empty()) throw EDbfError(path_ + ": a memo text cannot be appended in bulk");
        return;
    }
    EncodeField(f, value, record_.data() + f.offset, path_);
}

void BulkAppender::Commit() {
    if (!begun_) throw EDbfError(path_ + ": no record begun");
    // The header keeps the count in 32 bits; one more would wrap to 0.
    if (count_ == 0xFFFFFFFFu) throw EDbfError(path_ + ": the table is full");
    buffer_.insert(buffer_.end(), record_.begin(), record_.end());
    ++count_;
    begun_ = false;
    if (buffer_.size() >= kFlushBytes) WriteOut();
}

void BulkAppender::WriteOut() {
    if (buffer_.empty()) return;
    // With a header of 150 bytes, records of 20 and 3 written, the next goes to 210, over the old
    // end mark.
    const off_t at = static_cast<off_t>(headerLength_) + static_cast<off_t>(written_) * recordLength_;
    if (!PwriteAll(fd_, buffer_.data(), buffer_.size(), at))
        throw EDbfError(path_ + ": cannot write records: " + std::strerror(errno));
    // The buffer holds whole records, so the division is exact. After a failed write neither
    // written_ nor the buffer has changed.
    written_ += static_cast<uint32_t>(buffer_.size() / recordLength_);
    buffer_.clear();
}

void BulkAppender::Finish() {
    if (fd_ < 0) return;
    WriteOut();
    const off_t end = static_cast<off_t>(headerLength_) + static_cast<off_t>(written_) * recordLength_;
    const char mark = kEndOfFile;
    char count[4];
    WriteLE32(count, written_);
    if (!PwriteAll(fd_, &mark, 1, end) || ::ftruncate(fd_, end + 1) != 0 || !PwriteAll(fd_, count, 4, 4))
        throw EDbfError(path_ + ": cannot finish the table: " + std::strerror(errno));
    ::close(fd_);
    // Makes a second Finish do nothing and keeps the destructor from closing the number again.
    fd_ = -1;
}

}  // namespace platform::dbf
