#pragma once
// A group of the controller's commands built in a file of its own (sale,
// payment, reports, service, documents). The controller asks its groups in
// turn for every command its own table leaves without a handler; a group
// answers true when the command was its.
#include <string>

class TCommandGroup {
public:
    virtual ~TCommandGroup() = default;
    virtual bool Run(int command, const std::string& text) = 0;
};
