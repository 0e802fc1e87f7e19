<!DOCTYPE html>
<html>
<head>
<meta charset="gbk">
<title>剑叁数据库</title>
</head>
<body>
<h1>剑叁数据库</h1>
<p>本地替身：游戏数据库。</p>
</body>
</html>
