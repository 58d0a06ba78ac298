#include "platform/foundation/url.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace platform {
namespace {

URL parsed(std::string_view text) {
  Result<URL> url = URL::parse(text);
  EXPECT_TRUE(url.ok()) << text << ": " << (url.ok() ? "" : url.error().description());
  return url.ok() ? *url : URL();
}

TEST(URLTest, ParsesEveryPart) {
  struct Case {
    const char* text;
    const char* scheme;
    std::optional<std::string> user, password, host;
    std::optional<uint16_t> port;
    const char* path;
    std::optional<std::string> query, fragment;
  };
  const Case cases[] = {
      {"HTTP://Us%65r:Pa%20ss@Example.COM:8080/a/b%20c/?q=1&r#frag", "http", "User", "Pa ss",
       "example.com", 8080, "/a/b c", "q=1&r", "frag"},
      {"http://[::1]:80/x", "http", {}, {}, "::1", 80, "/x", {}, {}},
      {"https://[2001:DB8::1]", "https", {}, {}, "2001:db8::1", {}, "", {}, {}},
      {"ftp://:pw@h/", "ftp", "", "pw", "h", {}, "/", {}, {}},
      {"http://a:/", "http", {}, {}, "a", {}, "/", {}, {}},
      {"http://ex%C3%A9.com/", "http", {}, {}, "ex\xC3\xA9.com", {}, "/", {}, {}},
      {"file:///var/a", "file", {}, {}, "", {}, "/var/a", {}, {}},
      {"mailto:a@b.c", "mailto", {}, {}, {}, {}, "a@b.c", {}, {}},
      {"urn:isbn:0-486", "urn", {}, {}, {}, {}, "isbn:0-486", {}, {}},
      {"index.html?x=1#top", "", {}, {}, {}, {}, "index.html", "x=1", "top"},
      {"//host", "", {}, {}, "host", {}, "", {}, {}},
      {"?", "", {}, {}, {}, {}, "", "", {}},
      {"", "", {}, {}, {}, {}, "", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    URL url = parsed(c.text);
    EXPECT_EQ(url.absoluteString(), c.text);
    EXPECT_EQ(url.scheme(), c.scheme);
    EXPECT_EQ(url.isAbsolute(), *c.scheme != '\0');
    EXPECT_EQ(url.user(), c.user);
    EXPECT_EQ(url.password(), c.password);
    EXPECT_EQ(url.host(), c.host);
    EXPECT_EQ(url.port(), c.port);
    EXPECT_EQ(url.path(), c.path);
    EXPECT_EQ(url.query(), c.query);
    EXPECT_EQ(url.fragment(), c.fragment);
  }
}

TEST(URLTest, RefusesMalformedText) {
  const std::pair<std::string, URLParseErrorCode> cases[] = {
      {"http://a/\nb", kURLInvalidCharacter},
      {"http://a/b\tc", kURLInvalidCharacter},
      {std::string("http://a/\0", 10), kURLInvalidCharacter},
      {"http://a/?\x7F", kURLInvalidCharacter},
      {"http://\xFF\xFE/", kURLInvalidHost},
      {"http://a\xC3\xA9 b/", kURLInvalidHost},
      {"1http://a", kURLInvalidScheme},
      {":foo", kURLInvalidScheme},
      {"a b:c", kURLInvalidScheme},
      {"http://[::1/", kURLInvalidHost},
      {"http://[::1]x/", kURLInvalidHost},
      {"http://[fe80::1%25eth0]/", kURLInvalidHost},
      {"http://[1.2.3.4]/", kURLInvalidHost},
      {"http://[example.com]/", kURLInvalidHost},
      {"http://a b/", kURLInvalidHost},
      {"http://a\"b/", kURLInvalidHost},
      {"http://%00/", kURLInvalidHost},
      {"http://%C3/", kURLInvalidHost},
      {"http://a%2Fb/", kURLInvalidHost},
      {"http://a:99999/", kURLInvalidPort},
      {"http://a:8x/", kURLInvalidPort},
      {"http://a:-1/", kURLInvalidPort},
  };
  for (const auto& [text, code] : cases) {
    Result<URL> url = URL::parse(text);
    ASSERT_FALSE(url.ok()) << text;
    EXPECT_EQ(url.error().domain(), kURLParseErrorDomain);
    EXPECT_EQ(url.error().code(), code) << text;
  }
}

// What a URL text may hold is safe inside a quoted script string or a header line.
TEST(URLTest, EscapesWhatAURLCannotHold) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://a/b c", "http://a/b%20c"},
      {"http://a/\"x\"", "http://a/%22x%22"},
      {"http://a/x\\y", "http://a/x%5Cy"},
      {"http://a/\xC3\xA9", "http://a/%C3%A9"},
      {"http://a/\xE2\x80\xA8", "http://a/%E2%80%A8"},
      {"http://a/?q=<script>&`{|}^", "http://a/?q=%3Cscript%3E&%60%7B%7C%7D%5E"},
      {"http://a/?x[]=1", "http://a/?x%5B%5D=1"},
      {"http://a/#f#g\"", "http://a/#f%23g%22"},
      {"http://us\"er:p w@a/", "http://us%22er:p%20w@a/"},
      {"http://u@v@a/", "http://u%40v@a/"},
      {"page one.html", "page%20one.html"},
      // A "%" that starts no escape stands for itself.
      {"http://a/%zz", "http://a/%25zz"},
      {"http://a/#%2", "http://a/#%252"},
      {"http://u%@a/100%?p=%", "http://u%25@a/100%25?p=%25"},
  };
  for (const auto& [text, expected] : cases) {
    URL url = parsed(text);
    EXPECT_EQ(url.absoluteString(), expected);
    EXPECT_EQ(url.absoluteString().find_first_of("\"\\ <>"), std::string::npos);
  }
  EXPECT_EQ(parsed("http://a/b c").path(), "/b c");
  EXPECT_EQ(parsed("http://u@v@a/").user(), "u@v");
}

TEST(URLTest, PathAccessors) {
  struct Case {
    const char* text;
    const char* path;
    std::vector<std::string> components;
    const char* last;
    const char* extension;
  };
  const Case cases[] = {
      {"vkrfile://localhost/persistent/notes/a.txt",
       "/persistent/notes/a.txt",
       {"/", "persistent", "notes", "a.txt"},
       "a.txt",
       "txt"},
      {"vkrfile://localhost/persistent/", "/persistent", {"/", "persistent"}, "persistent", ""},
      {"vkrfile://localhost/temporary/a.txt?x=1",
       "/temporary/a.txt",
       {"/", "temporary", "a.txt"},
       "a.txt",
       "txt"},
      {"vkrfile://localhost", "", {}, "", ""},
      {"http://a/", "/", {"/"}, "/", ""},
      {"http://a//b//", "//b/", {"/", "b"}, "b", ""},
      {"http://a/dir/.hidden", "/dir/.hidden", {"/", "dir", ".hidden"}, ".hidden", ""},
      {"http://a/x%2Fy/z.tar.gz", "/x/y/z.tar.gz", {"/", "x/y", "z.tar.gz"}, "z.tar.gz", "gz"},
      {"vkr-iab://InAppBrowser7/%5B2%5D", "/[2]", {"/", "[2]"}, "[2]", ""},
      {"sounds/beep.mp3", "sounds/beep.mp3", {"sounds", "beep.mp3"}, "beep.mp3", "mp3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    URL url = parsed(c.text);
    EXPECT_EQ(url.path(), c.path);
    EXPECT_EQ(url.pathComponents(), c.components);
    EXPECT_EQ(url.lastPathComponent(), c.last);
    EXPECT_EQ(url.pathExtension(), c.extension);
  }
  EXPECT_EQ(parsed("vkrfile://localhost/a?b").resourceSpecifier(), "//localhost/a?b");
  EXPECT_EQ(parsed("a/b").resourceSpecifier(), "a/b");
}

TEST(URLTest, QueryItemsKeepOrderAndDecode) {
  URL url = parsed("http://a/?b=2&a=1&&c&d=&e=x=y&%26=%3D&p=a+b&a=3");
  const std::vector<URLQueryItem> expected = {{"b", "2"},   {"a", "1"},   {"c", std::nullopt},
                                              {"d", ""},    {"e", "x=y"}, {"&", "="},
                                              {"p", "a+b"}, {"a", "3"}};
  EXPECT_EQ(url.queryItems(), expected);
  EXPECT_TRUE(parsed("http://a/").queryItems().empty());

  // Written back, the items come out as they went in, whatever they hold.
  const std::vector<URLQueryItem> tricky = {
      {"a b", "c&d=e+f"}, {"flag", std::nullopt}, {"\xC3\xA9", "#?/"}, {"x", ""}};
  std::string query = encodeQueryItems(tricky);
  EXPECT_EQ(query, "a%20b=c%26d%3De%2Bf&flag&%C3%A9=%23?/&x=");
  Result<URL> composed =
      URL::compose({.scheme = "https", .host = "h", .path = "/", .query = query});
  ASSERT_TRUE(composed.ok());
  EXPECT_EQ(composed->queryItems(), tricky);
}

TEST(URLTest, ComposesFromParts) {
  const std::pair<URLParts, const char*> cases[] = {
      {{.scheme = "https", .host = "Example.com", .port = 8443, .path = "/a b", .query = "x=1"},
       "https://Example.com:8443/a%20b?x=1"},
      {{.scheme = "http", .user = "u:1", .password = "p:@", .host = "::1", .path = "/"},
       "http://u%3A1:p:%40@[::1]/"},
      {{.scheme = "file", .host = "", .path = "/tmp/x#y?z"}, "file:///tmp/x%23y%3Fz"},
      {{.scheme = "mailto", .path = "a@b"}, "mailto:a@b"},
      {{.path = "a/b:c", .fragment = "f g"}, "a/b:c#f%20g"},
      // A path that begins with "//" cannot follow a missing host as it is.
      {{.scheme = "a", .path = "//g"}, "a:/.//g"},
  };
  for (const auto& [parts, text] : cases) {
    Result<URL> url = URL::compose(parts);
    ASSERT_TRUE(url.ok()) << text;
    EXPECT_EQ(url->absoluteString(), text);
    EXPECT_EQ(parsed(text), *url) << text;
  }

  const std::pair<URLParts, URLParseErrorCode> errors[] = {
      {{.scheme = "h p", .host = "a"}, kURLInvalidScheme},
      {{.scheme = "http", .host = "a/b"}, kURLInvalidHost},
      {{.scheme = "http", .host = "::g"}, kURLInvalidHost},
      {{.scheme = "http", .port = 80, .path = "/"}, kURLInvalidShape},
      {{.scheme = "http", .user = "u", .path = "/"}, kURLInvalidShape},
      {{.scheme = "http", .host = "a", .path = "rel"}, kURLInvalidShape},
      {{.path = "a:b/c"}, kURLInvalidShape},
      {{.scheme = "http", .host = "a", .path = "/", .query = "\r\n"}, kURLInvalidCharacter},
  };
  for (const auto& [parts, code] : errors) {
    Result<URL> url = URL::compose(parts);
    ASSERT_FALSE(url.ok()) << parts.scheme << " " << parts.path;
    EXPECT_EQ(url.error().code(), code) << parts.scheme << " " << parts.path;
  }
}

TEST(URLTest, ReplacingTheSchemeKeepsTheRest) {
  URL url = parsed("http://u@Host:81/p%20q?x#y");
  URLParts parts = url.parts();
  parts.scheme = "https";
  Result<URL> secure = URL::compose(parts);
  ASSERT_TRUE(secure.ok());
  EXPECT_EQ(secure->absoluteString(), "https://u@Host:81/p%20q?x#y");
}

TEST(URLTest, FileURLsAndPaths) {
  Result<URL> url = URL::fileURL("/tmp/a b/\xC3\xA9#1%.txt");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->absoluteString(), "file:///tmp/a%20b/%C3%A9%231%25.txt");
  EXPECT_EQ(url->filePath(), "/tmp/a b/\xC3\xA9#1%.txt");
  EXPECT_EQ(url->pathExtension(), "txt");

  EXPECT_EQ(URL::fileURL("/tmp/dir", true)->absoluteString(), "file:///tmp/dir/");
  EXPECT_EQ(URL::fileURL("/tmp/dir/", true)->absoluteString(), "file:///tmp/dir/");
  EXPECT_EQ(URL::fileURL("/tmp/dir", true)->filePath(), "/tmp/dir");
  EXPECT_EQ(URL::fileURL("rel/x")->filePath(),
            (std::filesystem::current_path() / "rel/x").string());
  EXPECT_FALSE(URL::fileURL("").ok());
  EXPECT_FALSE(URL::fileURL(std::string_view("/a\0b", 4)).ok());

  const std::pair<const char*, std::optional<std::string>> paths[] = {
      {"file:///var/a", "/var/a"},          {"file://localhost/var/a", "/var/a"},
      {"FILE://LOCALHOST/var/a", "/var/a"}, {"file://server/var/a", std::nullopt},
      {"http://a/var/a", std::nullopt},     {"file:rel", std::nullopt},
      {"file:///a%00b", std::nullopt},      {"file:/var/a", "/var/a"},
  };
  for (const auto& [text, path] : paths) EXPECT_EQ(parsed(text).filePath(), path) << text;
}

TEST(URLTest, EqualityFoldsSchemeAndHostCaseOnly) {
  EXPECT_EQ(parsed("HTTP://EXAMPLE.com/a"), parsed("http://example.com/a"));
  EXPECT_EQ(parsed("http://a:/x"), parsed("http://a/x"));
  EXPECT_NE(parsed("http://a/A"), parsed("http://a/a"));
  EXPECT_NE(parsed("http://a/?q"), parsed("http://a/"));
  EXPECT_NE(parsed("http://a/?"), parsed("http://a/"));
  EXPECT_NE(parsed("http://a:80/"), parsed("http://a/"));
  EXPECT_NE(parsed("http:/a"), parsed("http://a"));
}

// Hosts of international text are looked up, and certificates issued, in their ASCII form.
TEST(URLTest, InternationalHostsTakeTheirASCIIForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://bücher.example/x", "http://xn--bcher-kva.example/x"},
      {"https://u@例子.test:8443/", "https://u@xn--fsqu00a.test:8443/"},
      {"http://BÜCHER.example/", "http://xn--bcher-kva.example/"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parsed(text).absoluteString(), expected);
  Result<URL> composed = URL::compose({.scheme = "http", .host = "bücher.example", .path = "/"});
  ASSERT_TRUE(composed.ok());
  EXPECT_EQ(composed->absoluteString(), "http://xn--bcher-kva.example/");
}

// The path a server sees: "." and ".." segments of server and file URLs are applied when parsing;
// other schemes and relative references keep theirs.
TEST(URLTest, DotSegmentsOfServerPathsAreApplied) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://a/b/../c/./d", "http://a/c/d"},
      {"https://a/../../x?q=/../#/..", "https://a/x?q=/../#/.."},
      {"file:///app/www/../../etc/passwd", "file:///etc/passwd"},
      {"WSS://a/x/..", "WSS://a/"},
      {"http://a/%2E%2E/x", "http://a/%2E%2E/x"},
      {"vkrfile://localhost/persistent/../x", "vkrfile://localhost/persistent/../x"},
      {"../x/./y", "../x/./y"},
      {"mailto:a/../b", "mailto:a/../b"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parsed(text).absoluteString(), expected);
}

}  // namespace
}  // namespace platform
