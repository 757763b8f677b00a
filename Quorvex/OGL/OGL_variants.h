// A family of shader programs built from the same files, differing only in
// compile-time flags. A variant's 64-bit id packs the flag values as a
// mixed-radix number, flag 0 the least significant digit; each variant is
// built the first time it is bound and lives as long as the family.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Quorvex/OGL/OGL_shader.h"

// One flag: the name it is defined as, taking the values 0 to count - 1.
// A flag list ends with an entry whose name is null.
struct OGL_conditional_t {
	const char* name;
	int count;
};

// Thomas Wang's 64-to-32-bit integer hash.
struct OGL_variant_hash {
	size_t operator()(uint64_t k) const;
};

class OGL_shader_conditional {
public:
	// Null file names mean empty (an empty geometry name: no geometry stage);
	// null lists and a null prefix mean none.
	OGL_shader_conditional(const char* vshad, const char* gshad, const char* fshad, const char* const* uniforms,
		const char* const* attributes, const OGL_conditional_t* flags, const char* prefix);
	~OGL_shader_conditional();
	OGL_shader_conditional(const OGL_shader_conditional&) = delete;
	OGL_shader_conditional& operator=(const OGL_shader_conditional&) = delete;

	uint64_t id_from_flags(const int* values) const;
	void flags_from_id(uint64_t id, int* values) const;
	// The family's prefix followed by one "#define NAME value" line a flag.
	std::string variant_prefix(uint64_t id) const;

	void build(uint64_t id);
	void bind(uint64_t id);
	// A variant never built answers as an unused name would: program 0,
	// locations -1; an index outside the names still throws out_of_range.
	GLuint get_gl_id(uint64_t id) const;
	int get_uniform_loc(uint64_t id, int i) const;
	int get_attribute_loc(uint64_t id, int i) const;
	// Does nothing for a variant never built.
	void dump(uint64_t id);
	// The built variant, or null.
	OGL_shader* find(uint64_t id) const;

	std::string prefix;
	std::string vshad_name;
	std::string gshad_name;
	std::string fshad_name;
	std::vector<std::string> uniform_names;
	std::vector<std::string> attribute_names;
	std::vector<std::string> flag_names;
	std::vector<int> flag_counts;
	std::unordered_map<uint64_t, std::unique_ptr<OGL_shader>, OGL_variant_hash> variants;
};
