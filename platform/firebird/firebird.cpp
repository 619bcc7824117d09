/*
 * Runs SQL on a Firebird server through its C client and turns status vectors into thrown Error
 * objects. A Connection is opened first, a Transaction starts on it, and a Query prepares its text
 * there, takes bound values, executes and hands out rows one by one. Each layer refers to the one
 * below without owning it, so the lower one must outlive the upper. An optional deadline, set when
 * the connection opens, is shared by them: it is tested before most server calls, while a
 * background thread interrupts a call that is already waiting when it passes.
 */
#include "platform/firebird/firebird.h"

#include <ibase.h>

#include <atomic>
#include <charconv>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/numbers/numbers.h"

namespace platform::fb {

namespace {

// Each fb_interpret call writes one message and moves p on through the status vector, returning 0
// at its end; the messages are joined by line breaks. The caller's own text is used when the
// vector yields none.
Error StatusError(const ISC_STATUS* status, const std::string& what, bool timedOut) {
    std::string text;
    char buffer[512];
    const ISC_STATUS* p = status;
    while (fb_interpret(buffer, sizeof buffer, &p) > 0) {
        if (!text.empty()) text += "\n";
        text += buffer;
    }
    if (text.empty()) text = what;
    return Error(text, isc_sqlcode(status), status[0] == 1 ? status[1] : 0, timedOut);
}

// The vector starts with 1 followed by the error code; a code of 0 means success, even when
// warnings follow it.
bool Failed(const ISC_STATUS* status) { return status[0] == 1 && status[1] != 0; }

// A call on the connection: its failure is the connection's to raise (a
// time-out once the deadline has passed).
void Check(const Connection& connection, const ISC_STATUS* status, const char* what) {
    if (Failed(status)) connection.Raise(status, what);
}

// Carries isc_cancelled, the code for a cancelled operation, so a deadline noticed by the client
// looks like one enforced by the server.
Error TimeoutError(const std::string& what) {
    return Error("No answer from the server in the time allowed (" + what + ")", 0, isc_cancelled, true);
}

// After the server is asked to cancel, how long the call may take to come
// back before the client cuts its end of the link: a server that answers
// ends the call with "cancelled" well within it; a link that carries nothing
// any more never brings that answer.
constexpr std::chrono::milliseconds kCancelGrace{500};

// Appends one item as tag, length, bytes: a six-letter user name becomes the tag, the byte 6 and
// the six letters. Longer text is cut at 255 bytes, because a larger length would not fit and the
// items after it would be misread.
void AddDpbText(std::string& dpb, char tag, const std::string& text) {
    // Each item's length is one byte.
    const size_t n = std::min<size_t>(text.size(), 255);
    dpb += tag;
    dpb += static_cast<char>(n);
    dpb.append(text, 0, n);
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Days from 1858-11-17 (the server's day zero) to 1899-12-30 (TDateTime zero).
constexpr int kDateShift = 15018;

}  // namespace

// Tells a lost or unreachable server from a failed statement by the error code. A database that
// was shut down counts too; a time-out made by TimeoutError does not, as it carries isc_cancelled.
bool Error::IsNetworkError() const {
    return gdsCode_ == isc_network_error || gdsCode_ == isc_net_read_err || gdsCode_ == isc_net_write_err ||
           gdsCode_ == isc_net_connect_err || gdsCode_ == isc_net_connect_listen_err ||
           gdsCode_ == isc_lost_db_connection || gdsCode_ == isc_conn_lost || gdsCode_ == isc_shutdown;
}

// Null gives 0. A double is rounded half away from zero, so 2.5 gives 3 and -2.5 gives -3. Text is
// read after leading blanks up to the first character that is not part of an integer: "12.7" gives
// 12, while "abc" or a number beyond 64 bits leaves 0.
int64_t Value::AsInt() const {
    if (auto i = std::get_if<int64_t>(&v_)) return *i;
    if (auto d = std::get_if<double>(&v_)) return static_cast<int64_t>(std::llround(*d));
    if (auto s = std::get_if<std::string>(&v_)) {
        int64_t r = 0;
        const char* b = s->data();
        while (b < s->data() + s->size() && *b == ' ') ++b;
        std::from_chars(b, s->data() + s->size(), r);
        return r;
    }
    return 0;
}

double Value::AsDouble() const {
    if (auto i = std::get_if<int64_t>(&v_)) return static_cast<double>(*i);
    if (auto d = std::get_if<double>(&v_)) return *d;
    if (auto s = std::get_if<std::string>(&v_)) {
        double r = 0;
        std::from_chars(s->data(), s->data() + s->size(), r);
        return r;
    }
    return 0;
}

std::string Value::AsString() const {
    if (auto i = std::get_if<int64_t>(&v_)) return std::to_string(*i);
    if (auto d = std::get_if<double>(&v_)) return platform::FloatToStr(*d);
    if (auto s = std::get_if<std::string>(&v_)) return *s;
    return {};
}

// --- connection ------------------------------------------------------------

// Cancels what runs on the connection once the deadline passes: first the
// server is asked to stop the statement (it answers the call with
// "cancelled"), then, when the call has still not come back, the client's end
// of the link is cut, which ends any call waiting on it.
struct Connection::Watch {
    Watch(isc_db_handle handle, Deadline deadline) : handle_(handle), deadline_(deadline) {
        thread_ = std::thread([this] { Run(); });
    }
    // stop_ is set under the lock so that the thread cannot test it, miss the notification and
    // then sleep on. The join waits for a cancel call in progress, so the thread never outlives
    // the members it uses.
    ~Watch() {
        {
            std::lock_guard<std::mutex> g(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    std::atomic<bool> fired{false};

private:
    void Run() {
        std::unique_lock<std::mutex> g(lock_);
        // True means the watch was stopped before the deadline; false means the deadline has come.
        if (wake_.wait_until(g, deadline_, [&] { return stop_; })) return;
        // Set before the cancel request, so that when the interrupted call returns with an error,
        // TimedOut already reports a time-out.
        fired = true;
        ISC_STATUS_ARRAY status;
        fb_cancel_operation(status, &handle_, fb_cancel_raise);
        // Only destroying the watch ends this wait early. A connection still open 500 ms after its
        // deadline therefore loses its link, whether or not a call is waiting on it.
        if (wake_.wait_for(g, kCancelGrace, [&] { return stop_; })) return;
        fb_cancel_operation(status, &handle_, fb_cancel_abort);
    }

    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    // A copy, because Close zeroes the connection's handle before it detaches and the watch may
    // still have to cancel that detach.
    isc_db_handle handle_;
    Deadline deadline_;
    std::thread thread_;
};

Connection::Connection() = default;

Connection::~Connection() { Close(); }

// The flag covers a call that the watch interrupted; the clock covers an attach, which runs before
// a watch exists. Without a deadline this is false.
bool Connection::TimedOut() const {
    return (watch_ && watch_->fired) || (deadline_ && std::chrono::steady_clock::now() >= *deadline_);
}

void Connection::CheckDeadline() const {
    if (deadline_ && std::chrono::steady_clock::now() >= *deadline_) throw TimeoutError("deadline");
}

void Connection::Raise(const std::intptr_t* status, const std::string& what) const {
    throw StatusError(status, what, TimedOut());
}

// Leaves the object closed when it throws: the old link is already gone and handle_ is set only
// after a successful attach.
void Connection::Open(const ConnectParams& params) {
    Close();
    deadline_ = params.deadline;
    int32_t timeout = params.connectTimeoutSeconds;
    if (deadline_) {
        // The client counts its connect time-out in whole seconds: the
        // seconds left, rounded up.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0) throw TimeoutError("connect");
        // With 2300 ms left, (2300 + 999) / 1000 gives 3 seconds; a configured time-out of 10 is
        // then lowered to 3, and one of 0 is replaced by 3. Rounding down would turn the last 999
        // ms into 0.
        const int32_t seconds = static_cast<int32_t>((left.count() + 999) / 1000);
        timeout = timeout > 0 ? std::min(timeout, seconds) : seconds;
    }
    // The parameter block is a version byte followed by items, each a tag, a one-byte length and
    // the value. The two numeric items below have length 4.
    std::string dpb(1, static_cast<char>(isc_dpb_version1));
    AddDpbText(dpb, isc_dpb_user_name, params.user);
    AddDpbText(dpb, isc_dpb_password, params.password);
    AddDpbText(dpb, isc_dpb_lc_ctype, params.charset);
    dpb += static_cast<char>(isc_dpb_sql_dialect);
    dpb += static_cast<char>(4);
    // Has to agree with the dialect 3 given to isc_dsql_prepare; in that dialect double quotes
    // enclose names, not text.
    const int32_t dialect = 3;
    dpb.append(reinterpret_cast<const char*>(&dialect), 4);
    dpb += static_cast<char>(isc_dpb_connect_timeout);
    dpb += static_cast<char>(4);
    dpb.append(reinterpret_cast<const char*>(&timeout), 4);

    ISC_STATUS_ARRAY status;
    isc_db_handle handle = 0;
    isc_attach_database(status, static_cast<short>(params.database.size()), params.database.c_str(), &handle,
                        static_cast<short>(dpb.size()), dpb.data());
    // The password lives in the parameter block only for this call.
    std::fill(dpb.begin(), dpb.end(), '\0');
    if (Failed(status)) throw StatusError(status, "attach", TimedOut());
    handle_ = handle;
    // The watch needs an attached handle to cancel, so it starts here; until then only the connect
    // time-out limits the wait.
    if (deadline_) watch_ = std::make_unique<Watch>(handle, *deadline_);
}

void Connection::Close() {
    if (handle_) {
        // The watch stays until the detach is done: a server that stops
        // answering here too is cut off at the deadline.
        ISC_STATUS_ARRAY status;
        isc_db_handle handle = handle_;
        // Cleared before the call so that a second Close does nothing, even if the detach fails.
        // Its status is not examined, as the destructor also comes through here and must not
        // throw.
        handle_ = 0;
        isc_detach_database(status, &handle);
    }
    watch_.reset();
}

// --- transaction -----------------------------------------------------------

Transaction::Transaction(Connection& connection, bool readOnly) : connection_(connection) {
    connection.CheckDeadline();
    // Read committed with record versions: a statement sees the latest committed version of a row,
    // even while another transaction is changing it. With nowait, a lock conflict comes back as an
    // error at once instead of blocking.
    const char tpb[] = {isc_tpb_version3, static_cast<char>(readOnly ? isc_tpb_read : isc_tpb_write),
                        isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_nowait};
    ISC_STATUS_ARRAY status;
    isc_tr_handle handle = 0;
    isc_start_transaction(status, &handle, 1, connection.Handle(), static_cast<unsigned short>(sizeof tpb), tpb);
    Check(connection, status, "start transaction");
    handle_ = handle;
}

// A transaction that was neither committed nor rolled back is undone here. The status is ignored
// because a destructor must not throw.
Transaction::~Transaction() {
    if (handle_) {
        ISC_STATUS_ARRAY status;
        isc_rollback_transaction(status, &handle_);
        handle_ = 0;
    }
}

// On a passed deadline or a failed commit handle_ stays set, so the destructor still rolls the
// work back.
void Transaction::Commit() {
    // Past the deadline its caller has given up: nothing is committed then.
    connection_.CheckDeadline();
    ISC_STATUS_ARRAY status;
    isc_commit_transaction(status, &handle_);
    Check(connection_, status, "commit");
    handle_ = 0;
}

// Does nothing once the transaction has ended. The deadline is not tested, so work can be undone
// after it has passed. handle_ is cleared before the check, which keeps the destructor from trying
// a failed rollback again.
void Transaction::Rollback() {
    if (!handle_) return;
    ISC_STATUS_ARRAY status;
    isc_rollback_transaction(status, &handle_);
    handle_ = 0;
    Check(connection_, status, "rollback");
}

// --- query -----------------------------------------------------------------

struct Query::Impl {
    Transaction* transaction = nullptr;
    isc_stmt_handle statement = 0;
    // One entry for each place a parameter stands in the SQL, in order; params and bound run
    // parallel to it.
    std::vector<std::string> paramNames;
    std::vector<Value> params;
    // Tells a parameter that was never given a value from one bound to null.
    std::vector<bool> bound;
    std::vector<char> inBuffer, outBuffer;
    XSQLDA* in = nullptr;
    XSQLDA* out = nullptr;
    std::vector<std::string> columns;
    std::vector<Value> row;
    bool isSelect = false;
    bool cursorOpen = false;

    // Dropping the statement also ends an open cursor. The descriptors come from calloc, hence
    // free.
    ~Impl() {
        if (statement) {
            ISC_STATUS_ARRAY status;
            isc_dsql_free_statement(status, &statement, DSQL_drop);
        }
        std::free(in);
        std::free(out);
    }
};

// Replaces :name by ? and records the names in order: "A = :id or B = :id" becomes "A = ? or B =
// ?" with the names id, id. Quoted text is copied unchanged, so the colon in '10:30' stays. A
// doubled quote closes and at once reopens the quoted part, which gives the right result.
std::string Query::PositionalSql(std::string_view sql, std::vector<std::string>& names) {
    std::string result;
    names.clear();
    char quote = 0;
    for (size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (quote) {
            result += c;
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            result += c;
            continue;
        }
        // A colon followed by a digit, a blank or the end of the text is not a parameter and is
        // copied as it is.
        if (c == ':' && i + 1 < sql.size() &&
            (std::isalpha(static_cast<unsigned char>(sql[i + 1])) || sql[i + 1] == '_')) {
            size_t j = i + 1;
            while (j < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[j])) || sql[j] == '_')) ++j;
            names.emplace_back(sql.substr(i + 1, j - i - 1));
            result += '?';
            // The loop's own ++i then lands on the first character after the name.
            i = j - 1;
            continue;
        }
        result += c;
    }
    return result;
}

Query::Query(Transaction& transaction, std::string_view sqlIn) : impl_(std::make_unique<Impl>()) {
    impl_->transaction = &transaction;
    const Connection& connection = transaction.Owner();
    connection.CheckDeadline();
    const std::string sql = PositionalSql(sqlIn, impl_->paramNames);
    impl_->params.resize(impl_->paramNames.size());
    impl_->bound.assign(impl_->paramNames.size(), false);

    ISC_STATUS_ARRAY status;
    // When a later step throws, impl_ is already a complete member, so its destructor drops the
    // statement and frees the descriptors.
    isc_dsql_allocate_statement(status, transaction.Owner().Handle(), &impl_->statement);
    Check(connection, status, "allocate statement");

    // Room for one column is a first guess; prepare reports the real number in sqld, whatever the
    // room.
    impl_->out = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(1)));
    impl_->out->version = SQLDA_VERSION1;
    impl_->out->sqln = 1;
    isc_dsql_prepare(status, transaction.Handle(), &impl_->statement, 0, sql.c_str(), 3, impl_->out);
    Check(connection, status, "prepare");
    // For five columns sqld is 5 and sqln 1, so the descriptor is allocated again for five and
    // filled by a describe. A statement without a result has sqld 0 and keeps the small one.
    if (impl_->out->sqld > impl_->out->sqln) {
        const short n = impl_->out->sqld;
        std::free(impl_->out);
        impl_->out = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(n)));
        impl_->out->version = SQLDA_VERSION1;
        impl_->out->sqln = n;
        isc_dsql_describe(status, &impl_->statement, 3, impl_->out);
        Check(connection, status, "describe");
    }

    const char item = isc_info_sql_stmt_type;
    char info[16] = {0};
    isc_dsql_sql_info(status, &impl_->statement, 1, &item, sizeof info, info);
    Check(connection, status, "statement type");
    // The reply is the item code, a two-byte length and the value. Types other than a plain select
    // leave isSelect false, so Next returns false for them without asking the server.
    if (info[0] == isc_info_sql_stmt_type) {
        const short len = static_cast<short>(isc_vax_integer(info + 1, 2));
        impl_->isSelect = isc_vax_integer(info + 3, len) == isc_info_sql_stmt_select;
    }

    // Every column is fetched in its own type; the buffer holds them all.
    XSQLDA* out = impl_->out;
    size_t size = 0;
    for (int i = 0; i < out->sqld; ++i) {
        XSQLVAR& v = out->sqlvar[i];
        // The alias is not zero-terminated, so its length has to be given.
        impl_->columns.emplace_back(v.aliasname, static_cast<size_t>(v.aliasname_length));
        size += static_cast<size_t>(v.sqllen) + 8 + sizeof(short);
    }
    // The descriptor will point into this buffer, so it must not be resized or replaced while rows
    // are fetched.
    impl_->outBuffer.assign(size + 16, 0);
    char* p = impl_->outBuffer.data();
    for (int i = 0; i < out->sqld; ++i) {
        XSQLVAR& v = out->sqlvar[i];
        // A VARCHAR value is preceded by a two-byte length that sqllen leaves out: VARCHAR(10)
        // takes 12 bytes.
        const size_t len = static_cast<size_t>(v.sqllen) + ((v.sqltype & ~1) == SQL_VARYING ? 2 : 0);
        // Data starts at a multiple of 8 and the null flag at an even address. A 4-byte integer at
        // offset 0 has its flag at offset 4, and the next column, due at 6, moves to 8.
        p = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(p) + 7) & ~uintptr_t(7));
        v.sqldata = p;
        p += len;
        p = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(p) + 1) & ~uintptr_t(1));
        v.sqlind = reinterpret_cast<short*>(p);
        p += sizeof(short);
        v.sqltype = static_cast<short>(v.sqltype | 1);   // always ask for the null flag
    }

    const short nIn = static_cast<short>(impl_->paramNames.size());
    impl_->in = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(nIn > 0 ? nIn : 1)));
    impl_->in->version = SQLDA_VERSION1;
    impl_->in->sqln = nIn > 0 ? nIn : 1;
    isc_dsql_describe_bind(status, &impl_->statement, 3, impl_->in);
    Check(connection, status, "describe parameters");
    // The server also counts a bare ? written in the SQL. It has no name to bind by, so one such
    // mark makes sqld 1 against nIn 0 and is refused here.
    if (impl_->in->sqld != nIn) throw Error("Parameter count does not match the statement", 0, 0);
}

// Defined here because destroying impl_ needs the complete Impl type.
Query::~Query() = default;

// Goes through the whole list without stopping at the first match, so a name used twice gets its
// value in both places. Values stay bound after Execute; a repeated run needs only the changed
// ones. Case is ignored in names.
void Query::Bind(std::string_view name, const Value& value) {
    bool found = false;
    for (size_t i = 0; i < impl_->paramNames.size(); ++i) {
        if (SameName(impl_->paramNames[i], name)) {
            impl_->params[i] = value;
            impl_->bound[i] = true;
            found = true;
        }
    }
    if (!found) throw Error("Parameter " + std::string(name) + " not found", 0, 0);
}

void Query::Execute() {
    const Connection& connection = impl_->transaction->Owner();
    connection.CheckDeadline();
    ISC_STATUS_ARRAY status;
    // A select whose rows were not read to the end still has its cursor open, and the server
    // refuses to execute the statement again until it is closed.
    if (impl_->cursorOpen) {
        isc_dsql_free_statement(status, &impl_->statement, DSQL_close);
        impl_->cursorOpen = false;
    }
    // Every parameter travels as text in the connection's character set and
    // the server converts it to the column's type; numbers are written
    // locale-free.
    XSQLDA* in = impl_->in;
    std::vector<std::string> texts(impl_->params.size());
    // Sizes are added up first and the buffer is allocated once; growing it while the descriptor
    // is filled would leave earlier sqldata and sqlind pointers dangling.
    size_t total = 0;
    for (size_t i = 0; i < impl_->params.size(); ++i) {
        texts[i] = impl_->params[i].AsString();
        total += texts[i].size() + sizeof(short) + 8;
    }
    impl_->inBuffer.assign(total + 16, 0);
    char* p = impl_->inBuffer.data();
    for (size_t i = 0; i < impl_->params.size(); ++i) {
        if (!impl_->bound[i]) throw Error("Parameter " + impl_->paramNames[i] + " has no value", 0, 0);
        XSQLVAR& v = in->sqlvar[i];
        // Overrides the type that the describe reported; the added 1 says that a null flag is
        // supplied.
        v.sqltype = SQL_TEXT | 1;
        v.sqlsubtype = 0;
        v.sqlscale = 0;
        v.sqllen = static_cast<short>(texts[i].size());
        std::memcpy(p, texts[i].data(), texts[i].size());
        v.sqldata = p;
        p += texts[i].size();
        // The flag needs an even address: after a 3-byte text at offset 0 it goes to offset 4, and
        // the next text starts at 6.
        p = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(p) + 1) & ~uintptr_t(1));
        // A null travels as a text of length 0, so this flag alone tells it from an empty string.
        v.sqlind = reinterpret_cast<short*>(p);
        *v.sqlind = impl_->params[i].IsNull() ? -1 : 0;
        p += sizeof(short);
    }
    isc_dsql_execute(status, impl_->transaction->Handle(), &impl_->statement, 3,
                     impl_->params.empty() ? nullptr : in);
    Check(connection, status, "execute");
    impl_->cursorOpen = impl_->isSelect;
}

// Reports on the latest Execute and asks the server for it. The reply buffer is passed on whole,
// since the list inside marks its own end.
int64_t Query::RowsAffected() {
    const Connection& connection = impl_->transaction->Owner();
    connection.CheckDeadline();
    ISC_STATUS_ARRAY status;
    const char item = isc_info_sql_records;
    char info[64] = {0};
    isc_dsql_sql_info(status, &impl_->statement, 1, &item, sizeof info, info);
    Check(connection, status, "row count");
    return ChangedRows(std::string_view(info, sizeof info));
}

// Adds up inserted, updated and deleted rows and skips other kinds: an insert count of 2, an
// update count of 3 and a select count of 9 give 5. A reply that does not start with the expected
// item gives 0.
int64_t Query::ChangedRows(std::string_view info) {
    // Little-endian integers of the given length (the client's own order).
    auto number = [](const unsigned char* p, size_t len) {
        uint64_t v = 0;
        // The bytes 44 and 1 give 44 + 256 = 300. Bytes past the eighth are ignored, as shifting
        // by 64 or more is undefined.
        for (size_t i = 0; i < len && i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
        return v;
    };
    const auto* p = reinterpret_cast<const unsigned char*>(info.data());
    const auto* end = p + info.size();
    // isc_info_sql_records, the length of its items, then one item per kind
    // of record count: kind, length, count; isc_info_end closes the list.
    if (end - p < 3 || p[0] != isc_info_sql_records) return 0;
    // The overall length in the header is not used; the buffer's end and isc_info_end limit the
    // loop.
    p += 3;
    int64_t rows = 0;
    while (end - p >= 3 && p[0] != isc_info_end) {
        const unsigned char kind = p[0];
        const size_t len = static_cast<size_t>(number(p + 1, 2));
        // An item that claims more bytes than remain ends the reading; what was counted so far is
        // kept.
        if (static_cast<size_t>(end - p - 3) < len) break;
        // Clearing the top bit keeps the count from turning negative, and the addition below stops
        // at INT64_MAX instead of overflowing.
        const int64_t count = static_cast<int64_t>(number(p + 3, len) & 0x7fffffffffffffffULL);
        if (kind == isc_info_req_insert_count || kind == isc_info_req_update_count ||
            kind == isc_info_req_delete_count)
            rows += std::min<int64_t>(count, INT64_MAX - rows);
        p += 3 + len;
    }
    return rows;
}

bool Query::Next() {
    if (!impl_->cursorOpen) return false;
    const Connection& connection = impl_->transaction->Owner();
    connection.CheckDeadline();
    ISC_STATUS_ARRAY status;
    const ISC_STATUS rc = isc_dsql_fetch(status, &impl_->statement, 3, impl_->out);
    // 100 means there are no more rows. Closing the cursor here makes further calls return false
    // without a fetch; the last row stays readable through Field.
    if (rc == 100) {
        isc_dsql_free_statement(status, &impl_->statement, DSQL_close);
        impl_->cursorOpen = false;
        return false;
    }
    Check(connection, status, "fetch");
    impl_->row.clear();
    XSQLDA* out = impl_->out;
    for (int i = 0; i < out->sqld; ++i) {
        const XSQLVAR& v = out->sqlvar[i];
        // The data bytes mean nothing for a null, so the flag is tested before the type. The empty
        // value keeps later columns at their index.
        if (v.sqlind && *v.sqlind < 0) {
            impl_->row.emplace_back();
            continue;
        }
        // sqlscale is a power of ten, negative for decimals: a NUMERIC(9,2) of 12.34 is stored as
        // 1234 with scale -2. A scale of 0 keeps the integer exact; otherwise the value becomes a
        // double.
        const double scale = std::pow(10.0, v.sqlscale);
        switch (v.sqltype & ~1) {
            case SQL_TEXT: {
                // CHAR arrives padded with blanks to its full length, so trailing ones are
                // removed; VARCHAR below keeps its own.
                std::string s(v.sqldata, static_cast<size_t>(v.sqllen));
                while (!s.empty() && s.back() == ' ') s.pop_back();
                impl_->row.emplace_back(s);
                break;
            }
            case SQL_VARYING: {
                short len;
                std::memcpy(&len, v.sqldata, 2);
                impl_->row.emplace_back(std::string(v.sqldata + 2, static_cast<size_t>(len)));
                break;
            }
            case SQL_SHORT: {
                int16_t x;
                std::memcpy(&x, v.sqldata, 2);
                impl_->row.push_back(v.sqlscale ? Value(x * scale) : Value(static_cast<int64_t>(x)));
                break;
            }
            case SQL_LONG: {
                int32_t x;
                std::memcpy(&x, v.sqldata, 4);
                impl_->row.push_back(v.sqlscale ? Value(x * scale) : Value(static_cast<int64_t>(x)));
                break;
            }
            case SQL_INT64: {
                int64_t x;
                std::memcpy(&x, v.sqldata, 8);
                impl_->row.push_back(v.sqlscale ? Value(static_cast<double>(x) * scale) : Value(x));
                break;
            }
            case SQL_FLOAT: {
                float x;
                std::memcpy(&x, v.sqldata, 4);
                impl_->row.emplace_back(static_cast<double>(x));
                break;
            }
            case SQL_DOUBLE: {
                double x;
                std::memcpy(&x, v.sqldata, 8);
                impl_->row.emplace_back(x);
                break;
            }
            case SQL_TYPE_DATE: {
                ISC_DATE d;
                std::memcpy(&d, v.sqldata, sizeof d);
                // Day 60000 of the server becomes 44982, which is 25.02.2023.
                impl_->row.emplace_back(static_cast<double>(d - kDateShift));
                break;
            }
            case SQL_TIMESTAMP: {
                ISC_TIMESTAMP t;
                std::memcpy(&t, v.sqldata, sizeof t);
                // The time of day counts ten-thousandths of a second: noon is 432,000,000, and
                // divided by 864,000,000 it adds 0.5 to the day number.
                impl_->row.emplace_back(static_cast<double>(t.timestamp_date - kDateShift) +
                                        t.timestamp_time / (86400.0 * ISC_TIME_SECONDS_PRECISION));
                break;
            }
            // Types without a case above, such as blobs or a plain time, read as null.
            default:
                impl_->row.emplace_back();   // a type the cash desk never reads
        }
    }
    return true;
}

// Ignores case; when two columns share a name, the first one is returned.
Value Query::Field(std::string_view name) const {
    for (size_t i = 0; i < impl_->columns.size(); ++i)
        if (SameName(impl_->columns[i], name)) return Field(i);
    throw Error("Field " + std::string(name) + " not found", 0, 0);
}

Value Query::Field(size_t index) const {
    // Tested against the fetched row, not the column list, so reading before the first successful
    // Next throws even for an existing column.
    if (index >= impl_->row.size()) throw Error("Field index out of range", 0, 0);
    return impl_->row[index];
}

// Known from the prepare on, before a row is fetched; 0 for a statement without a result.
size_t Query::FieldCount() const { return impl_->columns.size(); }

}  // namespace platform::fb
