local a, b = string.rep("\0", 2^20), string.rep("\0", 2^20)
local t = {}
for i = 1, 1e5 do t[i] = i end
for i = 1, 3 do
  local x = a < b
  table.maxn(t)
  string.rep("", 2^31 - 1)
  pcall(string.rep, "x", 2^31 - 1)
  table.sort(t)
  table.insert(t, 1, 0)
  table.remove(t, 1)
  table.concat(t, ",", 1, 100)
  pcall(table.sort, {1, "a", {}})
  coroutine.wrap(function() coroutine.yield(a < b) end)()
  coroutine.resume(coroutine.create(function() table.maxn(t) end))
end
