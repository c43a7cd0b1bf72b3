#pragma once
// Makes `var` the value of a Result expression, or returns its error from the function.
// (The same form the command layer uses; kept here until the result type carries one.)
#ifndef TAVRO_TRY
#define TAVRO_TRY(var, expr)                             \
    auto var##_result = (expr);                          \
    if (!var##_result) return var##_result.take_error(); \
    auto var = std::move(*var##_result)
#endif
