#pragma once

#include "model/project.h"

#include <string>

namespace velmo::ui {

// What the user is told after interrupted takes were looked at: how many were restored, then
// one sentence for each take that wasn't, naming it and saying why and what became of it.
// Empty when there was nothing to recover.
std::string recoveryNotice(const Project::RecoveryResult& result);
// The notice's title: whether the interrupted recordings came back.
std::string recoveryNoticeTitle(const Project::RecoveryResult& result);

} // namespace velmo::ui
