#pragma once
// Appending many records to a table file that nobody has open, in large
// writes: for filling a new table in one go (an import's temporary tables),
// where one write per record would dominate. The file reads as any other
// table afterwards; Finish writes the records, the end mark and then the
// count, in that order, so a crash never leaves a count that covers records
// not on disk.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf/dbf.h"
#include "platform/dbf/variant.h"

namespace platform::dbf {

class BulkAppender {
public:
    // Reads the header of the closed table file at `path`.
    explicit BulkAppender(std::string path);
    ~BulkAppender();
    BulkAppender(const BulkAppender&) = delete;
    BulkAppender& operator=(const BulkAppender&) = delete;

    int FieldByName(std::string_view name) const;   // raises when absent
    // A blank record to fill; a record begun and not committed is dropped.
    void Begin();
    // Memo fields take no text here (an empty one is blank).
    void Set(int field, const Variant& value);
    void Commit();
    // Everything appended is in the file, with its count; the file is closed.
    void Finish();
    uint32_t Count() const { return count_; }

private:
    void WriteOut();

    std::string path_;
    int fd_ = -1;
    std::vector<FieldInfo> fields_;
    uint16_t headerLength_ = 0;
    uint16_t recordLength_ = 0;
    uint32_t count_ = 0;      // records in the file and the buffer
    uint32_t written_ = 0;    // records in the file
    std::vector<char> blank_;
    std::vector<char> record_;
    std::vector<char> buffer_;
    bool begun_ = false;
};

}  // namespace platform::dbf
