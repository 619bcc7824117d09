#pragma once
// A small layer over the Firebird client library for the central databases:
// a connection, a transaction and a query with named parameters.
//
// The statements are written with ":NAME" parameters; the client library
// only knows positional ones, so the names are turned into '?' in order and
// every occurrence of a name gets the value bound to it. Values travel only
// as parameters, never inside the statement text. Text is the program's code
// page, the connection's character set (WIN1257).
//
// A connection may carry a deadline: nothing on it outlasts that moment, so
// a server that stops answering in the middle of a statement costs its caller
// a known time and never a hang.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/exception.h"

namespace platform::fb {

using Deadline = std::chrono::steady_clock::time_point;

class Error : public platform::Exception {
public:
    Error(const std::string& message, long sqlCode, long gdsCode, bool timedOut = false)
        : platform::Exception(message), sqlCode_(sqlCode), gdsCode_(gdsCode), timedOut_(timedOut) {}
    const char* ClassName() const override { return "EIBInterBaseError"; }
    long SqlCode() const { return sqlCode_; }
    // The first error code of the client's status vector (isc_...).
    long GdsCode() const { return gdsCode_; }
    // The server could not be reached or the connection broke (as opposed to
    // a refused login or a statement the server rejected).
    bool IsNetworkError() const;
    // The connection's deadline passed: the call was cancelled, or was not
    // begun.
    bool IsTimeout() const { return timedOut_; }

private:
    long sqlCode_;
    long gdsCode_;
    bool timedOut_;
};

// Null, an integer, a number, or text.
class Value {
public:
    Value() = default;
    Value(int v) : v_(static_cast<int64_t>(v)) {}
    Value(int64_t v) : v_(v) {}
    Value(double v) : v_(v) {}
    Value(std::string v) : v_(std::move(v)) {}
    Value(const char* v) : v_(std::string(v)) {}

    bool IsNull() const { return std::holds_alternative<std::monostate>(v_); }
    int64_t AsInt() const;        // null 0; text read as a number (0 when it is none)
    double AsDouble() const;      // null 0
    std::string AsString() const; // null ""

private:
    std::variant<std::monostate, int64_t, double, std::string> v_;
};

struct ConnectParams {
    std::string database;   // "host:path" or "host/port:path"
    std::string user;
    std::string password;
    std::string charset = "WIN1257";
    int connectTimeoutSeconds = 10;
    // When set, nothing on the connection outlasts this moment. The attach
    // waits at most until then (in whole seconds, the client's unit); a call
    // under way then is cancelled (the server is asked to stop it, and a link
    // that carries nothing any more is cut on our side); a call begun later
    // fails at once. These failures are time-outs (Error::IsTimeout).
    std::optional<Deadline> deadline;
};

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void Open(const ConnectParams& params);
    void Close();
    bool IsOpen() const { return handle_ != 0; }
    unsigned int* Handle() { return &handle_; }
    // The deadline passed while the connection was open.
    bool TimedOut() const;
    // Raises the time-out when the deadline has passed; a failure `status`
    // of a call on this connection is raised as a time-out when it has.
    void CheckDeadline() const;
    [[noreturn]] void Raise(const std::intptr_t* status, const std::string& what) const;

private:
    struct Watch;
    unsigned int handle_ = 0;
    std::optional<Deadline> deadline_;
    std::unique_ptr<Watch> watch_;
};

class Transaction {
public:
    // The central databases are read and written with read-committed,
    // record-version, no-wait transactions.
    Transaction(Connection& connection, bool readOnly);
    ~Transaction();   // rolls back when still active
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void Commit();
    void Rollback();
    bool Active() const { return handle_ != 0; }
    unsigned int* Handle() { return &handle_; }
    Connection& Owner() { return connection_; }

private:
    Connection& connection_;
    unsigned int handle_ = 0;
};

class Query {
public:
    Query(Transaction& transaction, std::string_view sql);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // Binds a value to every occurrence of :name (without regard to case).
    // Raises when the statement has no such parameter.
    void Bind(std::string_view name, const Value& value);
    // Runs the statement; a SELECT then delivers its rows through Next.
    void Execute();
    // The rows an INSERT, UPDATE or DELETE changed when it last ran.
    int64_t RowsAffected();
    bool Next();
    Value Field(std::string_view name) const;   // raises for an unknown column
    Value Field(size_t index) const;
    size_t FieldCount() const;

    // ":A and :b" -> "? and ?" with the names in order (outside quotes).
    static std::string PositionalSql(std::string_view sql, std::vector<std::string>& names);
    // The rows inserted, updated and deleted, from the client's answer to a
    // question for the statement's record counts (isc_info_sql_records); 0
    // for an answer that is not one.
    static int64_t ChangedRows(std::string_view info);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::fb
