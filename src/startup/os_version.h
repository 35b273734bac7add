// The running Windows version, named for the start-up line.
#pragma once

#include <string>

class OsVersion {
public:
    // Fills the process-wide version record; called once at start-up.
    void Query();
    // The name of the version in the record, "Windows version unknown" when it has none.
    std::wstring GetName() const;
};
