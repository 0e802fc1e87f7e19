-- 状态监控 v1.5
-- 由发布脚本生成，请勿手工修改
BuffMon = { nInterval = 8 }
