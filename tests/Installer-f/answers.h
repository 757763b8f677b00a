// Questions about changed files answered by the path each one shows, in
// whatever order the engine's workers bring them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Installer-f/utils_plan.h"
#include "Quorvex/objects/butn.h"

namespace qvt {

class AnswersByPath {
public:
	// answers: a full path as the question shows it, and the button to press.
	// then, when given, runs as each answer is pressed.
	explicit AnswersByPath(std::map<std::string, std::string> answers, void (*then)() = nullptr)
		: was(BTN_fillwin_hook)
	{
		given() = std::move(answers);
		asked_paths().clear();
		after() = then;
		BTN_fillwin_hook = [] {
			const std::string& path = select_alert_path();
			if (path.empty()) return;
			asked_paths().push_back(path);
			auto it = given().find(path);
			if (it == given().end()) return;
			BTN_press(it->second);
			if (after()) after()();
		};
	}
	~AnswersByPath()
	{
		BTN_fillwin_hook = was;
		given().clear();
	}
	AnswersByPath(const AnswersByPath&) = delete;
	AnswersByPath& operator=(const AnswersByPath&) = delete;

	// The paths asked about, in the order the questions came.
	const std::vector<std::string>& asked() const { return asked_paths(); }
	// How often the path was asked about.
	int times_asked(const std::string& path) const
	{
		int n = 0;
		for (const std::string& p : asked_paths()) n += p == path;
		return n;
	}

private:
	static std::map<std::string, std::string>& given()
	{
		static std::map<std::string, std::string> g;
		return g;
	}
	static std::vector<std::string>& asked_paths()
	{
		static std::vector<std::string> a;
		return a;
	}
	static void (*&after())()
	{
		static void (*then)() = nullptr;
		return then;
	}
	void (*was)();
};

}  // namespace qvt
