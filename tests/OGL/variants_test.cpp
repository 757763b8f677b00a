// qv-test: gfx qv_OGL
// Variant ids, prefixes and the hash: no OpenGL needed.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Quorvex/OGL/OGL_variants.h"

namespace {

const OGL_conditional_t legacy_like[] = {
	{"FOG", 2}, {"NUM_TU", 3}, {"GAMMA", 2}, {"LIT", 2}, {"TONE_MAPPING", 2}, {nullptr, 0}};

TEST(Variants, IdsPackFlagZeroLeastSignificant)
{
	OGL_shader_conditional fam("v.glsl", nullptr, "f.glsl", nullptr, nullptr, legacy_like, nullptr);
	struct {
		int v[5];
		uint64_t id;
	} cases[] = {
		{{1, 2, 0, 1, 0}, 17},
		{{1, 0, 0, 0, 0}, 1},
		{{0, 1, 0, 0, 0}, 2},
		{{0, 0, 1, 0, 0}, 6},
		{{0, 0, 0, 0, 1}, 24},
		{{1, 2, 1, 1, 1}, 47},  // the last of 48 combinations
	};
	for (const auto& c : cases) EXPECT_EQ(fam.id_from_flags(c.v), c.id);

	EXPECT_EQ(fam.variant_prefix(17),
		"#define FOG 1\n#define NUM_TU 2\n#define GAMMA 0\n#define LIT 1\n#define TONE_MAPPING 0\n");

	// Every combination comes back from its id, and the ids are 0 to 47.
	std::vector<bool> seen(48);
	int v[5];
	for (v[4] = 0; v[4] < 2; v[4]++)
		for (v[3] = 0; v[3] < 2; v[3]++)
			for (v[2] = 0; v[2] < 2; v[2]++)
				for (v[1] = 0; v[1] < 3; v[1]++)
					for (v[0] = 0; v[0] < 2; v[0]++) {
						uint64_t id = fam.id_from_flags(v);
						ASSERT_LT(id, 48u);
						EXPECT_FALSE(seen[id]);
						seen[id] = true;
						int back[5] = {-1, -1, -1, -1, -1};
						fam.flags_from_id(id, back);
						for (int i = 0; i < 5; i++) EXPECT_EQ(back[i], v[i]) << "id " << id;
					}
}

TEST(Variants, WideFamiliesUseAllSixtyFourBits)
{
	// Sixteen flags of 16 values fill 64 bits exactly.
	std::vector<std::string> names(16);
	std::vector<OGL_conditional_t> flags;
	for (int i = 0; i < 16; i++) {
		names[i] = "F" + std::to_string(i);
		flags.push_back({names[i].c_str(), 16});
	}
	flags.push_back({nullptr, 0});
	OGL_shader_conditional fam(nullptr, nullptr, nullptr, nullptr, nullptr, flags.data(), nullptr);
	int v[16];
	for (int i = 0; i < 16; i++) v[i] = 15 - (i % 16);
	uint64_t id = fam.id_from_flags(v);
	EXPECT_EQ(id, 0x0123456789abcdefull);
	int back[16];
	fam.flags_from_id(id, back);
	for (int i = 0; i < 16; i++) EXPECT_EQ(back[i], v[i]);
}

TEST(Variants, Prefixes)
{
	// No flags: the family's prefix alone, and the single id 0.
	OGL_shader_conditional none("v", nullptr, "f", nullptr, nullptr, nullptr, "#define A 1\n");
	EXPECT_EQ(none.id_from_flags(nullptr), 0u);
	EXPECT_EQ(none.variant_prefix(0), "#define A 1\n");
	OGL_shader_conditional empty("v", nullptr, "f", nullptr, nullptr, nullptr, nullptr);
	EXPECT_EQ(empty.variant_prefix(0), "");

	// A prefix without a final line feed runs into the first flag line.
	const OGL_conditional_t one[] = {{"X", 4}, {nullptr, 0}};
	OGL_shader_conditional joined("v", nullptr, "f", nullptr, nullptr, one, "// tail");
	EXPECT_EQ(joined.variant_prefix(3), "// tail#define X 3\n");

	// Prefixes of any length.
	std::string big(5000, 'x');
	big += "\n";
	OGL_shader_conditional long_one("v", nullptr, "f", nullptr, nullptr, one, big.c_str());
	EXPECT_EQ(long_one.variant_prefix(2), big + "#define X 2\n");
}

TEST(Variants, LookupsOfVariantsNeverBuilt)
{
	const char* uniforms[] = {"u_a", "u_b", nullptr};
	const char* attributes[] = {"a_pos", nullptr};
	OGL_shader_conditional fam("v", nullptr, "f", uniforms, attributes, legacy_like, nullptr);
	EXPECT_EQ(fam.get_gl_id(5), 0u);
	EXPECT_EQ(fam.get_uniform_loc(5, 1), -1);
	EXPECT_EQ(fam.get_attribute_loc(5, 0), -1);
	EXPECT_THROW(fam.get_uniform_loc(5, 2), std::out_of_range);
	EXPECT_THROW(fam.get_attribute_loc(5, -1), std::out_of_range);
	EXPECT_EQ(fam.find(5), nullptr);
	fam.dump(5);  // nothing to write, nothing happens
}

TEST(Variants, WangHash)
{
	// Values worked out independently from the published steps.
	const struct {
		uint64_t k;
		uint32_t h;
	} cases[] = {
		{0, 720020139u},
		{1, 357654460u},
		{17, 1785106064u},
		{0xdeadbeefcafebabeull, 4217465857u},
		{~0ull, 532412650u},
	};
	OGL_variant_hash hash;
	for (const auto& c : cases) EXPECT_EQ(hash(c.k), c.h) << c.k;
}

}  // namespace
