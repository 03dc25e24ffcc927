/*
 * Checks how the SSA area table is parsed and fetched, and how a failed fetch ends a run. fetch()
 * turns each attempt into either a table or the run_end the console gives, so tests compare one or
 * the other. The fetch takes no address, so a test's server has to stand on the loopback port the
 * build expects and be gone before the next one starts; with no server up, the connection is
 * refused. The two slow-server tests wait in real time, about ten and sixty seconds.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "base/progress.h"
#include "base/stop.h"
#include "scan/tables.h"
#include "support.h"
#include "ui/progress_views.h"

namespace {

// The one message for every cause: the reason passed to areas_unavailable does not appear in it.
const char* const failure =
    "Error - Cannot load SSA areas to groups information. Are you connected to the Internet?";

// Fetches the area table as a command-line run does and returns how it ended: the
// table, or the run_end.
struct outcome {
  std::optional<numbers::area_table> table;
  std::optional<run_end> end;
};

outcome fetch() {
  std::string reason;
  if (std::optional<numbers::area_table> table = numbers::fetch_area_table(&reason))
    return {std::move(table), std::nullopt};
  return {std::nullopt, progress::console()->areas_unavailable(reason)};
}

// An ASSERT that fails here returns from this helper only, so the calling test goes on. It also
// keeps an empty end from being dereferenced.
void expect_failure(const outcome& o, const std::string& what) {
  ASSERT_FALSE(o.table) << what;
  ASSERT_TRUE(o.end) << what;
  EXPECT_EQ(o.end->status, 1) << what;
  EXPECT_EQ(o.end->message, failure) << what;
}

TEST(ParseAreas, Lines) {
  struct row {
    std::string body;
    numbers::area_table table;
  };
  // The first two fields of a line, parted by any run of spaces or tabs, become key and value, and
  // further fields are dropped. When an area comes twice the later line wins, so "001 07" then
  // "001 09" leaves 09.
  const row accepted[] = {
      {"001 07", {{"001", "07"}}},
      {"001 07\n", {{"001", "07"}}},
      {"001 07\n002 09\n", {{"001", "07"}, {"002", "09"}}},
      {"001 07 extra fields\n", {{"001", "07"}}},
      {"001 07\n001 09\n", {{"001", "09"}}},
      {"001 07\r\n002 09\r\n", {{"001", "07"}, {"002", "09"}}},
      {"  001\t \t07  \n", {{"001", "07"}}},
      // One area line makes a table; the other lines are read as ever.
      {"1 7\n001 07\n", {{"1", "7"}, {"001", "07"}}},
      {"area group\n001 07\n", {{"area", "group"}, {"001", "07"}}},
  };
  for (const row& r : accepted) {
    std::optional<numbers::area_table> ag = numbers::parse_areas(r.body);
    ASSERT_TRUE(ag) << r.body;
    EXPECT_EQ(*ag, r.table) << r.body;
  }
  // One line with fewer than two fields refuses the whole body, and a blank line is such a line: a
  // single newline at the end is fine, a second one is not. The second group has two fields on
  // each line, or no lines at all, but lacks an area line: "0001" has four digits, and "7x" and
  // "-7" do not count as whole numbers.
  const char* const refused[] = {
      "\n",
      "001 07\n\n",
      "001 07\n002\n003 05\n",
      "001\n",
      " \t \n001 07\n",
      "001 07\n\r\n",
      // No area line: a first field of three digits and a whole number.
      "",
      "1 7\n",
      "0001 07\n",
      "001 7x\n",
      "abc 07\n",
      "001 -7\n",
      "Not Found here\nTry again\n",
  };
  for (const char* body : refused)
    EXPECT_FALSE(numbers::parse_areas(body)) << body;
}

TEST(Ssns, StandardTable) {
  support::web_server server(support::standard_areas());
  outcome o = fetch();
  ASSERT_TRUE(o.table);
  // 898 is the number of areas from 001 to 899 with 666 left out.
  EXPECT_EQ(o.table->size(), 898u);
  EXPECT_EQ(o.table->at("001"), "99");
  EXPECT_EQ(o.table->count("666"), 0u);
  // A successful fetch asks once, with no second request.
  EXPECT_EQ(server.area_requests(), 1);
}

TEST(Ssns, BodiesAsServed) {
  struct row {
    std::string body;
    std::optional<numbers::area_table> table;  // nullopt: the fetch fails
  };
  // The third body shows three rules at once: a last line without a newline is read, the extra
  // field "x" is dropped, and the later 002 replaces the earlier, giving 11.
  const row rows[] = {
      {"", std::nullopt},
      {"<title>Moved to a new home</title>\n<p>See the new site</p>\n", std::nullopt},
      {"001 07\n002 09 x\n002 11", numbers::area_table{{"001", "07"}, {"002", "11"}}},
      {"001 07\n002 09\n\n", std::nullopt},
      {"001 07\n002\n", std::nullopt},
  };
  for (const row& r : rows) {
    // Made anew in each turn and destroyed at its end, which frees the port for the next body.
    support::web_server server(r.body);
    outcome o = fetch();
    if (r.table) {
      ASSERT_TRUE(o.table) << r.body;
      EXPECT_EQ(*o.table, *r.table) << r.body;
    } else {
      expect_failure(o, r.body);
    }
  }
}

TEST(Ssns, ErrorStatusIsAFailureWhateverTheBody) {
  for (int status : {404, 500, 403}) {
    // This body parses as a table, so the status alone must cause the failure.
    support::web_server server("001 07\n", status);
    expect_failure(fetch(), "status " + std::to_string(status));
  }
}

TEST(Ssns, NoServer) {
  expect_failure(fetch(), "connection refused");
}

// A stand-in server that redirects the area table elsewhere on itself and
// remembers the headers of the request it finally answers.
TEST(Ssns, FollowsRedirectsAndAddsNoHeader) {
  httplib::Server server;
  httplib::Headers seen;
  std::string query;
  server.Get("/Kivrane/areas_groups.txt", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/moved/areas_groups.txt");
  });
  server.Get("/moved/areas_groups.txt", [&](const httplib::Request& req, httplib::Response& res) {
    seen = req.headers;
    query = req.target;
    res.set_content("001 07\n", "text/plain");
  });
  support::bind_loopback(server);
  std::thread thread([&] { server.listen_after_bind(); });
  // Wait until the server loop is up, so that the fetch meets a running server and stop() has one
  // to end.
  while (!server.is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  outcome o = fetch();
  server.stop();
  // The handler fills seen and query on the server's thread. Joining first makes it sound to read
  // them here.
  thread.join();
  ASSERT_TRUE(o.table);
  EXPECT_EQ(*o.table, (numbers::area_table{{"001", "07"}}));
  EXPECT_EQ(query, "/moved/areas_groups.txt");
  for (const auto& [name, value] : seen) {
    // httplib files the peer's addresses among the headers.
    if (name.rfind("REMOTE_", 0) == 0 || name.rfind("LOCAL_", 0) == 0)
      continue;
    // Host is the one header allowed, so even a default User-Agent or Accept added by the client
    // would fail here.
    EXPECT_EQ(name, "Host") << name << ": " << value;
  }
}

// A socket listening on the build's loopback port that nobody answers on,
// or -1 when it cannot be had.
int loopback_listener() {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0)
    return -1;
  // Connections from earlier tests can linger in TIME_WAIT on this port and would make bind fail
  // without SO_REUSEADDR.
  int on = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(support::server_port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Once listen succeeds the kernel completes connections into the backlog by itself, so a client
  // gets connected though nothing calls accept.
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 4) != 0) {
    ::close(listener);
    return -1;
  }
  return listener;
}

// A listener that accepts the connection and never answers.
TEST(Ssns, SilentServerGivesUpAfterTenSeconds) {
  int listener = loopback_listener();
  ASSERT_GE(listener, 0);
  auto start = std::chrono::steady_clock::now();
  outcome o = fetch();
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(listener);
  expect_failure(o, "silent server");
  // The bounds leave a second below the ten and more above it for a slow machine.
  EXPECT_GE(seconds, 9.0);
  EXPECT_LE(seconds, 20.0);
}

// A server that keeps the transfer alive with two bytes a second, above
// the stall rule: the fetch's overall deadline ends it.
TEST(Ssns, TricklingServerGivesUpAfterSixtySeconds) {
  int listener = loopback_listener();
  ASSERT_GE(listener, 0);
  // Set by the test's thread and read by the trickler's, hence atomic.
  std::atomic<bool> done{false};
  std::thread trickler([&] {
    int peer = ::accept(listener, nullptr, nullptr);
    if (peer < 0)
      return;
    char request[4096];
    [[maybe_unused]] ssize_t got = ::recv(peer, request, sizeof request, 0);
    // The promised length is far beyond what two bytes a second can deliver in the test, so the
    // response cannot complete before the deadline.
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n001 07\n";
    [[maybe_unused]] ssize_t sent = ::send(peer, head.data(), head.size(), MSG_NOSIGNAL);
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      // With MSG_NOSIGNAL a connection closed by the fetch gives an error here, which ends the
      // loop, instead of a SIGPIPE that would kill the test program.
      if (::send(peer, "0", 1, MSG_NOSIGNAL) != 1)
        break;
    }
    ::close(peer);
  });
  auto start = std::chrono::steady_clock::now();
  outcome o = fetch();
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The flag ends the sending loop. The shutdown after it wakes an accept still waiting when no
  // client ever connected, so join cannot hang.
  done = true;
  ::shutdown(listener, SHUT_RDWR);
  trickler.join();
  ::close(listener);
  expect_failure(o, "trickling server");
  EXPECT_GE(seconds, 59.0);
  EXPECT_LE(seconds, 75.0);
}

TEST(Ssns, FailedFetchEndsTheRunBeforeTheReportFolderIsTouched) {
  support::scratch dir;
  std::filesystem::create_directories(dir / "in");
  std::filesystem::create_directories(dir / "out");
  support::write_file(dir / "in/a.txt",
                      "123-45-6789 and more than forty-eight bytes of text here\n");
  // No server, then one that serves an empty body and one that serves
  // junk in place of the table.
  struct served {
    bool up;
    const char* body;
  };
  for (served s : {served{false, ""}, served{true, ""},
                   served{true, "Service unavailable, come back later\n"}}) {
    const std::string body = s.up ? std::string("served [") + s.body + "]" : "no server";
    // Stays empty in the case without a server. Otherwise it lives for this turn of the loop,
    // serving both modes, and frees the port at the end.
    std::optional<support::web_server> server;
    if (s.up)
      server.emplace(s.body);
    for (const char* mode : {"-a", "-c"}) {
      support::result r =
          support::run_kivrane({"-p", dir / "in", "-o", dir / "out", "-t", "html", mode});
      EXPECT_EQ(r.status, 1) << mode << ", " << body;
      EXPECT_EQ(r.err, std::string(failure) + "\n") << mode << ", " << body;
      // is_empty counts hidden names too, so neither the dot files of a run nor a lock file may
      // have been left behind.
      EXPECT_TRUE(std::filesystem::is_empty(dir / "out")) << mode << ", " << body;
    }
  }
}

}  // namespace
