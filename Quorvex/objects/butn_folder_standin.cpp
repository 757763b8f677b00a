/*
 * Returns false at once and leaves the output string unwritten.
 */
#include "Quorvex/objects/butn_folder_standin.h"

bool GetFilePathFromUser(int, const std::string&, const std::string&, int, const std::string&, std::string&)
{
	return false;
}
