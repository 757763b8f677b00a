// qv-test: files qv_UTL qv_objects qv_Files
// The files in resource_test_resources/ are embedded into this program.
#include <gtest/gtest.h>

#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_resource.h"
#include "Quorvex/objects/xmap.h"
#include "testsupport/qvtest.h"

namespace {

// Checks files embedded in the program against their originals, which this helper reads from the
// source tree. The tests cover the prefix check, which strips RESOURCE: from the string passed in,
// the lookup, which turns a name into a pointer and a size, and a file view opened on such a name.
// The view borrows the embedded bytes instead of mapping a file, so closing it must leave them
// unchanged.
std::string fixture(const std::string& name)
{
	return qvt::read_file(std::string(QV_SOURCE_DIR) + "/tests/UTL/resource_test_resources/" + name);
}

TEST(Resource, PrefixTest)
{
	// The prefix must match in case and stand at the very start; otherwise the string stays as it
	// was. A bare prefix still counts and leaves an empty name.
	const struct {
		const char* in;
		int result;
		const char* after;
	} cases[] = {
		{"RESOURCE:French.txt", 1, "French.txt"},
		{"RESOURCE:", 1, ""},
		{"RESOURCE", 0, "RESOURCE"},
		{"resource:French.txt", 0, "resource:French.txt"},
		{"Resource:x", 0, "Resource:x"},
		{" RESOURCE:x", 0, " RESOURCE:x"},
		{"", 0, ""},
	};
	for (const auto& c : cases) {
		std::string p = c.in;
		EXPECT_EQ(UTL_path_is_resource(p), c.result) << c.in;
		EXPECT_EQ(p, c.after) << c.in;
	}
}

TEST(Resource, FoundByStemWithExactBytes)
{
	for (const char* name : {"French.txt", "TT_NewRodin-B.TTF", "empty.bin"}) {
		int size = -1;
		// Even empty.bin must give a pointer, with size 0, because null means that the name is not
		// embedded.
		char* bytes = UTL_resource_get_memory(name, size);
		ASSERT_NE(bytes, nullptr) << name;
		std::string want = fixture(name);
		EXPECT_EQ(std::string(bytes, static_cast<size_t>(size)), want) << name;
	}
	int size = 0;
	char* fr = UTL_resource_get_memory("French.txt", size);
	EXPECT_EQ(std::string(fr, 3), "\xEF\xBB\xBF");
	EXPECT_EQ(fr[size - 1], '\n');
	// The stem turns '.' and '-' into '_', so both spellings reach one file.
	int other = 0;
	EXPECT_EQ(UTL_resource_get_memory("TT_NewRodin_B_TTF", other), UTL_resource_get_memory("TT_NewRodin-B.TTF", size));
}

TEST(Resource, NamesNotEmbedded)
{
	for (const char* name : {"Japanese.txt", "", "French", "dir/French.txt", "French .txt", "french.txt"}) {
		int size = 1234;
		// A miss leaves size alone, so callers must test the pointer, not the size.
		EXPECT_EQ(UTL_resource_get_memory(name, size), nullptr) << name;
		EXPECT_EQ(size, 1234) << name;
	}
}

TEST(Resource, ViewOverAResource)
{
	xmap_class::set_granularity(4096);
	int size = 0;
	char* bytes = UTL_resource_get_memory("French.txt", size);
	xmap_class v("RESOURCE:French.txt", 5000, 100);  // offset and length do not apply
	EXPECT_EQ(v.begin, bytes);
	EXPECT_EQ(v.cursor, bytes);
	EXPECT_EQ(v.end, bytes + size);
	// Borrowed memory has no file descriptor, and close drops the pointer without freeing the
	// bytes.
	EXPECT_EQ(v.borrowed, 1);
	EXPECT_EQ(v.fd, -1);
	EXPECT_EQ(v.path, "RESOURCE:French.txt");
	const int versions[] = {900, 0};
	std::string rest;
	// Returns the version found in the header if it is in the zero-terminated list, and hands back
	// the word after it. The empty resource below has no header and gives 0.
	EXPECT_EQ(v.check_file(file_type_text, versions, "TRANSLATION", &rest), 900);
	EXPECT_EQ(rest, "version");
	v.close();
	EXPECT_EQ(v.begin, nullptr);
	EXPECT_EQ(std::string(bytes, static_cast<size_t>(size)), fixture("French.txt")) << "left untouched";
	EXPECT_NE(v.retry("RESOURCE:empty.bin", 0, 0), nullptr);
	EXPECT_EQ(v.begin, v.end);
	EXPECT_EQ(v.check_file(file_type_text, versions, nullptr, nullptr), 0);

	// Not embedded: empty, whatever held before is let go.
	app_path = "/nonexistent/";
	EXPECT_EQ(v.retry("RESOURCE:Italian.txt", 0, 0), nullptr);
	EXPECT_EQ(v.begin, nullptr);
	EXPECT_EQ(v.borrowed, 0);
	// Resource names are not checked as paths.
	EXPECT_EQ(v.retry("RESOURCE:a\\b:c", 0, 0), nullptr);
}

}  // namespace
