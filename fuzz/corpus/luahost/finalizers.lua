local p = newproxy(true)
local m = getmetatable(p)
m.__index = {x = 1}
m.__gc = function(q) local y = q.x while true do end end
rawset(m, "__gc", function() while true do end end)
local q = newproxy(p)
pcall(function() getmetatable(o).__gc = function() while true do end end end)
pcall(function() debug.getmetatable(o).__gc = function() while true do end end end)
pcall(rawset, debug.getmetatable(o), "__metatable", nil)
m.__metatable = nil
p, q = nil, nil
for i = 1, 1e4 do newproxy(true) end
