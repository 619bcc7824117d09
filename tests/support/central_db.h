/*
 * Collects what a test needs to reach the database and to run single statements on it. Get reads
 * the environment on its first call and keeps the result for the whole process, so later changes
 * to the variables have no effect. Params turns that into connection parameters, which Exec uses
 * for a fresh connection on each call. The macro belongs at the start of a test, before anything
 * connects.
 */
#pragma once
// The central Firebird database of the tests, which scripts/test starts
// (scripts/servers/firebird.sh): its address, file, user and password come
// from the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/firebird/firebird.h"

struct CentralDb {
    std::string address, database, user, password;
    static const CentralDb& Get() {
        static CentralDb db = [] {
            auto env = [](const char* n) {
                // getenv gives null for an unset variable; it becomes an empty text, which Running
                // looks for.
                const char* v = std::getenv(n);
                return std::string(v ? v : "");
            };
            return CentralDb{env("TILLANT_FB_ADDRESS"), env("TILLANT_FB_DATABASE"), env("TILLANT_FB_USER"),
                             env("TILLANT_FB_PASSWORD_USER")};
        }();
        return db;
    }
    bool Running() const { return !address.empty() && !database.empty(); }
    platform::fb::ConnectParams Params() const {
        platform::fb::ConnectParams p;
        p.database = address + ":" + database;
        p.user = user;
        p.password = password;
        return p;
    }
    // Runs one statement in its own committed transaction.
    static void Exec(const std::string& sql) {
        platform::fb::Connection c;
        c.Open(Get().Params());
        platform::fb::Transaction t(c, false);
        platform::fb::Query q(t, sql);
        q.Execute();
        t.Commit();
    }
};

// ASSERT_TRUE returns from the enclosing function, so this fits only in one that returns void.
#define REQUIRE_CENTRAL_DB()                                                                      \
    ASSERT_TRUE(CentralDb::Get().Running())                                                       \
        << "the Firebird test database is not running: run the tests through scripts/test, which starts it"
