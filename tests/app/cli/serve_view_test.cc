// korvo-diag serve --view FILE, the program itself: which files it refuses and how, and that
// the export it shows is served behind the session cookie like every other file.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "korvo_diag_child.h"
#include "temp_home.h"

namespace korvo_diag {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using host::linux_host::TempHome;

constexpr int kWaitMs = 10000;
constexpr char kExport[] =
    "{\"pingTest\": {\"ping\": []}, \"appSetting\": {\"clientVer\": \"6.4.3.63669\"}, "
    "\"exportedAt\": \"2026-12-13T09:00:00.000Z\", \"note\": \"Grüße\"}";

// Whether `file` comes to hold `text` within kWaitMs: the program writes it from its main loop.
bool WaitForText(const TempHome& home, const std::string& file, const std::string& text) {
  for (int waited = 0; waited < kWaitMs; waited += 20) {
    if (home.Read(file).find(text) != std::string::npos) return true;
    poll(nullptr, 0, 20);
  }
  return false;
}

struct Reply {
  int status = 0;
  std::string body;
  std::string set_cookie;
};

// `name` is the server's host name, which it alone answers at.
Reply Get(const std::string& name, uint16_t port, const std::string& target,
          const std::string& cookie) {
  net::io_context io;
  tcp::socket socket(io);
  socket.connect({net::ip::address_v4::loopback(), port});
  http::request<http::string_body> request(http::verb::get, target, 11);
  request.set(http::field::host, name + ":" + std::to_string(port));
  if (!cookie.empty()) request.set(http::field::cookie, cookie);
  http::write(socket, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(socket, buffer, response);
  return {static_cast<int>(response.result_int()), response.body(),
          std::string(response[http::field::set_cookie])};
}

std::string Cookie(const std::string& set_cookie) {
  return set_cookie.substr(0, set_cookie.find(';'));
}

TEST(ServeViewTest, RefusesFilesThatAreNoExportWithASentenceAndStatus6) {
  TempHome home;
  home.Write("list.json", "[1, 2, 3]");
  home.Write("package.json", "{\"name\": \"x\", \"version\": \"1.0.0\"}");
  home.Write("notes.txt", "pingTest: fine");
  home.Write("big.json", std::string((32 << 20) + 1, ' '));
  home.Write("latin1.json", "{\"pingTest\": {\"host\": \"ok-host\xC0\"}}");
  const struct {
    std::string file;
    int status;
    std::string says;
  } kCases[] = {
      {home.File("missing.json"), 6, "cannot open"},
      {home.File("notes.txt"), 6, "is not an export of the diagnostics page: it is not JSON"},
      {home.File("list.json"), 6, "it holds no diagnostic results"},
      {home.File("package.json"), 6, "it holds no diagnostic results"},
      {home.File("big.json"), 6, "is larger than 32 MiB"},
      {home.File("latin1.json"), 6, "is not an export of the diagnostics page: it is not UTF-8"},
      {home.path(), 6, "cannot read"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    const KorvoDiagChild child = SpawnKorvoDiag(
        {"serve", "--home", home.File("state"), "--view", c.file}, {}, home.File("err.txt"));
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(ReadUntilLaunchAddress(child.out, kWaitMs), "") << "no address is printed";
    close(child.out);
    EXPECT_EQ(ExitStatusOf(child.pid), c.status);
    EXPECT_NE(home.Read(home.File("err.txt")).find(c.says), std::string::npos)
        << home.Read(home.File("err.txt"));
  }
}

TEST(ServeViewTest, ViewIsAnOptionOfServeOnly) {
  TempHome home;
  const KorvoDiagChild child =
      SpawnKorvoDiag({"bridge", "--view", home.File("x.json")}, {}, home.File("err.txt"));
  ASSERT_GT(child.pid, 0);
  close(child.out);
  EXPECT_EQ(ExitStatusOf(child.pid), 2);
  EXPECT_NE(home.Read(home.File("err.txt")).find("unknown option '--view'"), std::string::npos);
}

TEST(ServeViewTest, ServesTheExportOnlyWithTheSessionCookieAndLoadsNoModule) {
  TempHome home;
  home.Write("diagnostic_data_1.json", kExport);
  // A library that dlopen refuses (no program headers) but that still carries the page: the
  // viewer needs the page, not the module.
  const std::string copy = home.File("unloadable.so");
  {
    std::ifstream in(KORVO_MODULE_PATH, std::ios::binary);
    std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(image.size(), 64u);
    image[56] = image[57] = '\0';  // e_phnum of the ELF64 header
    home.Write("unloadable.so", image);
  }
  const KorvoDiagChild live = SpawnKorvoDiag(
      {"serve", "--home", home.File("state"), "--module", copy}, {}, home.File("err.txt"));
  close(live.out);
  ASSERT_EQ(ExitStatusOf(live.pid), 1) << "without --view the module is needed";
  const KorvoDiagChild child = SpawnKorvoDiag({"serve", "--home", home.File("state"), "--module",
                                               copy, "--view", home.File("diagnostic_data_1.json")},
                                              {}, home.File("err.txt"));
  ASSERT_GT(child.pid, 0);
  const std::string out = ReadUntilLaunchAddress(child.out, kWaitMs);
  std::smatch match;
  ASSERT_TRUE(
      std::regex_search(out, match, std::regex("([0-9a-f]+\\.localhost):(\\d+)(/[0-9a-f]+/)")))
      << out << home.Read(home.File("err.txt"));
  const std::string name = match[1];
  const uint16_t port = static_cast<uint16_t>(std::stoi(match[2]));

  EXPECT_EQ(Get(name, port, "/view.json", "").status, 403);
  EXPECT_EQ(Get(name, port, "/view.json", "korvo_diag=" + std::string(64, '0')).status, 403);
  const Reply launch = Get(name, port, match[3], "");
  ASSERT_EQ(launch.status, 303);
  const Reply served = Get(name, port, "/view.json", Cookie(launch.set_cookie));
  ASSERT_EQ(served.status, 200);
  Json::Value document;
  std::istringstream(served.body) >> document;
  EXPECT_EQ(document["file"].asString(), "diagnostic_data_1.json");
  EXPECT_EQ(document["text"].asString(), kExport) << "handed over byte for byte";

  // A page text that arrives all the same goes nowhere.
  net::io_context io;
  beast::websocket::stream<tcp::socket> ws(io);
  ws.next_layer().connect({net::ip::address_v4::loopback(), port});
  const std::string cookie = Cookie(launch.set_cookie);
  const std::string host = name + ":" + std::to_string(port);
  const std::string origin = "http://" + host;
  ws.set_option(beast::websocket::stream_base::decorator([&](beast::websocket::request_type& r) {
    r.set(http::field::cookie, cookie);
    r.set(http::field::origin, origin);
  }));
  ws.handshake(host, "/ws");
  ws.write(net::buffer(std::string(R"({"functionName":"GetBasicInfo","jsCallId":"c1"})")));
  EXPECT_TRUE(
      WaitForText(home, home.File("err.txt"), "page texts are dropped, no module is loaded"))
      << home.Read(home.File("err.txt"));
  beast::flat_buffer buffer;
  beast::error_code closed;
  ASSERT_EQ(kill(child.pid, SIGINT), 0);
  ws.read(buffer, closed);
  EXPECT_EQ(buffer.size(), 0u) << "no answer came: " << beast::buffers_to_string(buffer.data());
  close(child.out);
  EXPECT_EQ(ExitStatusOf(child.pid), 128 + SIGINT);
}

}  // namespace
}  // namespace korvo_diag
