/*
 * Keeps a bounded list of typed ports, oldest first, and merges it into a found list without
 * duplicates.
 */
#include "TypedPorts.h"

#include <algorithm>

void AddTypedPort(std::vector<std::string>& typed, const std::string& entry) {
    // A repeated entry keeps its place and pushes nothing out, even when the list is full.
    if (std::find(typed.begin(), typed.end(), entry) != typed.end())
        return;
    if (typed.size() == TypedPortLimit)
        typed.erase(typed.begin());
    typed.push_back(entry);
}

std::vector<std::string> WithTypedPorts(std::vector<std::string> found,
                                        const std::vector<std::string>& typed) {
    for (const std::string& entry : typed)
        if (std::find(found.begin(), found.end(), entry) == found.end())
            found.push_back(entry);
    return found;
}
