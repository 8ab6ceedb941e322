#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ftp/reply_parsers.h"
#include "platform/socket.h"

namespace pellux {
namespace {

struct PasvCase {
  std::string name;
  std::string line;
  std::optional<std::string> address;  ///< dotted; std::nullopt when the reply is rejected
  std::uint16_t port = 0;
};

TEST(ParsePasvReply, ReadsTheSixNumbersFromTheFirstComma) {
  const std::string longText(500, 'x');
  const std::vector<PasvCase> cases = {
      {"parentheses", "227 Entering Passive Mode (192,168,1,2,19,137)", "192.168.1.2", 5001},
      {"no parentheses", "227 Entering Passive Mode 192,168,1,2,19,137", "192.168.1.2", 5001},
      {"equals sign", "227 =192,168,1,2,19,137", "192.168.1.2", 5001},
      {"trailing text after the numbers", "227 Passive 192,168,1,2,19,137 ok", "192.168.1.2", 5001},
      {"zero then parenthesis", "227 Entering Passive Mode (10,0,0,1,19,0)", "10.0.0.1", 4864},
      {"zero low byte, no parenthesis", "227 (10,0,0,1,19,0", "10.0.0.1", 4864},
      {"number then parenthesis and full stop", "227 Entering Passive Mode (10,0,0,1,19,137).",
       "10.0.0.1", 5001},
      // vsftpd's form: a low byte 0 before ")." is a port like any other (one in 256).
      {"zero then parenthesis and full stop", "227 Entering Passive Mode (10,0,0,1,19,0).",
       "10.0.0.1", 4864},
      {"zero high byte then parenthesis and full stop",
       "227 Entering Passive Mode (10,0,0,1,0,21).", "10.0.0.1", 21},
      {"blanks before a number", "227 (10,0,0,1, 19, 0)", "10.0.0.1", 4864},
      {"highest port", "227 (10,0,0,1,255,255)", "10.0.0.1", 65535},
      {"port wraps modulo 65536", "227 (10,0,0,1,300,1)", "10.0.0.1", 11265},
      {"port of exactly 65536 wraps to 0", "227 (10,0,0,1,256,0)", "10.0.0.1", 0},
      {"four commas only", "227 Entering Passive Mode (192,168,1,2,19)", std::nullopt},
      {"no comma", "227 Entering Passive Mode", std::nullopt},
      {"letters in a number", "227 (10,0,x,1,4,5)", std::nullopt},
      {"empty piece", "227 (10,0,,1,4,5)", std::nullopt},
      {"zero written twice is zero", "227 (10,00,0,1,4,00)", "10.0.0.1", 1024},
      {"a sign is no number", "227 (10,0,0,1,+4,5)", std::nullopt},
      {"blanks alone are no number", "227 (10,0,0,1,4, )", std::nullopt},
      {"first comma without digits before it", "227 Entering Passive Mode, (10,0,0,1,4,5)",
       std::nullopt},
      {"the step back stops at the second character", "12,0,0,1,4,5", "2.0.0.1", 1029},
      {"pieces kept as written: leading zero is octal", "227 (010,0,0,1,4,5)", "8.0.0.1", 1029},
      {"an address the conversion rejects names no host", "227 (300,0,0,1,4,5)", "255.255.255.255",
       1029},
      {"only the first 511 characters count", "227 " + longText + "(1,2,3,4,5,6)", std::nullopt},
      {"numbers within 511 characters", "227 " + longText.substr(0, 490) + "(1,2,3,4,5,6)",
       "1.2.3.4", 1286},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const auto parsed = parsePasvReply(row.line);
    ASSERT_EQ(parsed.has_value(), row.address.has_value());
    if (!parsed) continue;
    EXPECT_EQ(platform::dottedAddress(parsed->address), *row.address);
    EXPECT_EQ(parsed->port, row.port);
  }
}

TEST(ParseEpsvReply, ReadsThePortBetweenThreeAndOneDelimiters) {
  struct Case {
    std::string name;
    std::string line;
    std::optional<std::uint16_t> port;  ///< std::nullopt when the reply is rejected
  };
  const std::vector<Case> cases = {
      {"the usual form", "229 Entering Extended Passive Mode (|||6446|)", 6446},
      {"text after the parenthesis", "229 Entering Extended Passive Mode (|||6446|).", 6446},
      {"another delimiter", "229 Extended Passive (!!!21!)", 21},
      {"the lowest delimiter", "229 (!!!1!)", 1},
      {"the highest delimiter", "229 (~~~65535~)", 65535},
      {"a digit as delimiter", "229 (0001230)", 123},
      {"a digit as delimiter that the port holds too", "229 (111211)", 21},
      {"the parenthesis as delimiter", "229 ()))21))", 21},
      {"a blank as delimiter", "229 (   21 )", std::nullopt},
      {"a control character as delimiter",
       "229 ("
       "21)",
       std::nullopt},
      {"a byte above the printable range",
       "229 ("
       "21)",
       std::nullopt},
      {"delimiters that differ", "229 (||!21|)", std::nullopt},
      {"the last delimiter differs", "229 (|||21!)", std::nullopt},
      {"port 0", "229 (|||0|)", std::nullopt},
      {"port above 65535", "229 (|||65536|)", std::nullopt},
      {"a very long port", "229 (|||99999999999999999999|)", std::nullopt},
      {"no port", "229 (||||)", std::nullopt},
      {"a sign", "229 (|||+21|)", std::nullopt},
      {"blanks in the port", "229 (||| 21|)", std::nullopt},
      {"an address between the delimiters", "229 (|2|::1|21|)", std::nullopt},
      {"two delimiters only", "229 (||21|)", std::nullopt},
      {"no closing parenthesis", "229 (|||21|", std::nullopt},
      {"no closing delimiter", "229 (|||21)", std::nullopt},
      {"no parenthesis", "229 Entering Extended Passive Mode |||21|", std::nullopt},
      {"cut short", "229 (|||", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(parseEpsvReply(row.line), row.port);
  }
}

}  // namespace
}  // namespace pellux
