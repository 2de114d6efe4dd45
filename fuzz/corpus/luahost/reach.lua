reach(o) pcall(reach, o, newproxy(true)) string.gsub('ab', '%w', function(c) reach(o, c) end)
table.sort({2, 1}, function(a, b) reach(o) return a < b end) coroutine.wrap(function() reach(o) end)()
load(function() reach(o) end) function inner(x) reach(x) end o:tag{'calllua', ['function'] = 'inner'}
