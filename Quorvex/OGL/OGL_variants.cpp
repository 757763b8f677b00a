/*
 * Packs a set of flag values into one 64-bit id and keeps one shader program per id. bind looks
 * the id up in the variants map and calls build on a miss; build compiles the shared files with a
 * prefix that defines each flag. The queries by id go through find and compile nothing, so real
 * locations need an earlier bind or build.
 */
#include "Quorvex/OGL/OGL_variants.h"

#include "Quorvex/OGL/OGL_extensions.h"

size_t OGL_variant_hash::operator()(uint64_t k) const
{
	// Unsigned arithmetic wraps, so overflow here is well defined; the last step keeps the low 32
	// bits.
	k = (k << 18) + ~k;
	k = k ^ (k >> 31);
	k = k * 21;
	k = k ^ (k >> 11);
	k = k + (k << 6);
	k = k ^ (k >> 22);
	return size_t(uint32_t(k));
}

OGL_shader_conditional::OGL_shader_conditional(const char* vshad, const char* gshad, const char* fshad,
	const char* const* uniforms, const char* const* attributes, const OGL_conditional_t* flags, const char* pre)
	: prefix(pre ? pre : ""), vshad_name(vshad ? vshad : ""), gshad_name(gshad ? gshad : ""),
	  fshad_name(fshad ? fshad : "")
{
	if (uniforms)
		for (const char* const* p = uniforms; *p; ++p) uniform_names.emplace_back(*p);
	if (attributes)
		for (const char* const* p = attributes; *p; ++p) attribute_names.emplace_back(*p);
	if (flags)
		for (const OGL_conditional_t* f = flags; f->name; ++f) {
			flag_names.emplace_back(f->name);
			flag_counts.push_back(f->count);
		}
}

OGL_shader_conditional::~OGL_shader_conditional() = default;

uint64_t OGL_shader_conditional::id_from_flags(const int* values) const
{
	uint64_t id = 0, scale = 1;
	for (size_t i = 0; i < flag_counts.size(); i++) {
		// With counts 2 and 3, values 1 and 2 give 1 + 2 * 2 = 5. Values must stay below their
		// counts: 2 and 0 would give 2, the id of 0 and 1.
		id += uint64_t(int64_t(values[i])) * scale;
		scale *= uint64_t(int64_t(flag_counts[i]));
	}
	return id;
}

void OGL_shader_conditional::flags_from_id(uint64_t id, int* values) const
{
	for (size_t i = 0; i < flag_counts.size(); i++) {
		uint64_t c = uint64_t(int64_t(flag_counts[i]));
		// A flag of no values cannot hold a digit.
		if (c == 0) {
			values[i] = 0;
			continue;
		}
		// Undoes the packing: id 5 with counts 2 and 3 gives 5 % 2 = 1, then 5 / 2 = 2 and 2 % 3 =
		// 2.
		values[i] = int(id % c);
		id /= c;
	}
}

std::string OGL_shader_conditional::variant_prefix(uint64_t id) const
{
	std::vector<int> values(flag_counts.size());
	flags_from_id(id, values.data());
	std::string text = prefix;
	for (size_t i = 0; i < flag_names.size(); i++)
		text += "#define " + flag_names[i] + " " + std::to_string(values[i]) + "\n";
	return text;
}

void OGL_shader_conditional::build(uint64_t id)
{
	std::string pre = variant_prefix(id);
	// Building an id again destroys its previous program object, so pointers that find returned
	// for it go stale.
	variants[id] =
		std::make_unique<OGL_shader>(vshad_name, gshad_name, fshad_name, pre.c_str(), uniform_names, attribute_names);
}

void OGL_shader_conditional::bind(uint64_t id)
{
	auto it = variants.find(id);
	if (it == variants.end()) {
		build(id);
		it = variants.find(id);
	}
	it->second->bind();
}

OGL_shader* OGL_shader_conditional::find(uint64_t id) const
{
	auto it = variants.find(id);
	return it == variants.end() ? nullptr : it->second.get();
}

GLuint OGL_shader_conditional::get_gl_id(uint64_t id) const
{
	OGL_shader* s = find(id);
	return s ? s->get_gl_id() : 0;
}

int OGL_shader_conditional::get_uniform_loc(uint64_t id, int i) const
{
	OGL_shader* s = find(id);
	if (s) return s->get_uniform_loc(i);
	(void)uniform_names.at(i);
	return -1;
}

int OGL_shader_conditional::get_attribute_loc(uint64_t id, int i) const
{
	OGL_shader* s = find(id);
	if (s) return s->get_attribute_loc(i);
	(void)attribute_names.at(i);
	return -1;
}

void OGL_shader_conditional::dump(uint64_t id)
{
	if (OGL_shader* s = find(id)) s->dump();
}
